// Removing a tree of 100 000 files in 1 000 directories: by the service's
// update_vendor_dropbox(path, false) against rm -rf of the same tree, in
// interleaved rounds.
#include <android-base/unique_fd.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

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

// Seconds that remove() took to take the tree at root, made anew; a
// negative value when the tree could not be made or was not removed.
template <typename Remove>
double timeRemoval(const std::string& root, Remove remove) {
    if (!makeTree(root)) return -1;
    const auto start = std::chrono::steady_clock::now();
    const bool removed = remove();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    struct stat left {};
    if (!removed || lstat(root.c_str(), &left) == 0) return -1;
    return took.count();
}

// The service and rm -rf take turns on the same tree, each round in the
// other order, so the machine's drift touches both alike; the ratio is taken
// round by round.
void BM_TreeRemovalVsRmRf(benchmark::State& state) {
    if (!haveService(state)) return;
    const std::string root = std::string(kBenchPath) + kTreeName;
    const std::string servicePath = std::string(kBenchDir) + kTreeName;
    mkdir(kBenchPath, 0770);
    auto byService = [&servicePath] {
        return benchService()->update_vendor_dropbox(servicePath, false).withDefault(-1) == 0;
    };
    auto byRm = [&root] { return runRmRf(root); };
    std::vector<double> ratios;
    double serviceSeconds = 0;
    double rmSeconds = 0;
    for (auto _ : state) {
        const bool serviceFirst = ratios.size() % 2 == 0;
        const double first = timeRemoval(root, [&] { return serviceFirst ? byService() : byRm(); });
        const double second =
                timeRemoval(root, [&] { return serviceFirst ? byRm() : byService(); });
        if (first < 0 || second < 0) {
            state.SkipWithError("the tree was not made or not removed (is a previous one left?)");
            break;
        }
        const double service = serviceFirst ? first : second;
        const double rm = serviceFirst ? second : first;
        state.SetIterationTime(service);
        serviceSeconds += service;
        rmSeconds += rm;
        ratios.push_back(service / rm);
    }
    if (ratios.empty()) return;
    std::sort(ratios.begin(), ratios.end());
    const size_t n = ratios.size();
    state.counters["ratio_median"] =
            n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
    state.counters["service_ms"] = 1000 * serviceSeconds / n;
    state.counters["rm_ms"] = 1000 * rmSeconds / n;
    state.SetItemsProcessed(state.iterations() * kDirectories * (kFilesPerDirectory + 1));
}
BENCHMARK(BM_TreeRemovalVsRmRf)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zylvndhal::bench
