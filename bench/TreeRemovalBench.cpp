// Removing a tree of 100 000 files in 1 000 directories: by the service's
// update_vendor_dropbox(path, false) against rm -rf of the same tree.
#include <android-base/unique_fd.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "BenchService.h"

extern char** environ;

namespace zylvndhal::bench {
namespace {

constexpr int kDirectories = 1000;
constexpr int kFilesPerDirectory = 100;
constexpr char kTreeName[] = "/tree";

bool makeTree(const std::string& root) {
    if (mkdir(root.c_str(), 0770) != 0) return false;
    char path[256];
    for (int d = 0; d < kDirectories; ++d) {
        std::snprintf(path, sizeof(path), "%s/d%03d", root.c_str(), d);
        if (mkdir(path, 0770) != 0) return false;
        for (int f = 0; f < kFilesPerDirectory; ++f) {
            std::snprintf(path, sizeof(path), "%s/d%03d/f%02d", root.c_str(), d, f);
            android::base::unique_fd fd(open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0660));
            if (fd.get() < 0) return false;
        }
    }
    return true;
}

bool runRmRf(const std::string& root) {
    const char* argv[] = {"rm", "-rf", root.c_str(), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, "rm", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
        return false;
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

template <typename Remove>
void timeRemovals(benchmark::State& state, Remove remove) {
    const std::string root = std::string(kBenchPath) + kTreeName;
    mkdir(kBenchPath, 0770);
    for (auto _ : state) {
        if (!makeTree(root)) {
            state.SkipWithError("cannot make the tree (is a previous one left?)");
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        const bool removed = remove();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        struct stat left {};
        if (!removed || lstat(root.c_str(), &left) == 0) {
            state.SkipWithError("the tree was not removed");
            break;
        }
        state.SetIterationTime(took.count());
    }
    state.SetItemsProcessed(state.iterations() * kDirectories * (kFilesPerDirectory + 1));
}

void BM_RmRfTree(benchmark::State& state) {
    const std::string root = std::string(kBenchPath) + kTreeName;
    timeRemovals(state, [&root] { return runRmRf(root); });
}
BENCHMARK(BM_RmRfTree)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ServiceRemoveTree(benchmark::State& state) {
    if (!haveService(state)) return;
    const std::string path = std::string(kBenchDir) + kTreeName;
    timeRemovals(state, [&path] {
        return benchService()->update_vendor_dropbox(path, false).withDefault(-1) == 0;
    });
}
BENCHMARK(BM_ServiceRemoveTree)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zylvndhal::bench
