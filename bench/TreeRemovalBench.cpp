// Removing a tree of 100 000 files in 1 000 directories: by the service's
// update_vendor_dropbox(path, false) beside rm -rf of the same tree, round
// by round.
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
#include "ProcessCpu.h"
#include "Ratios.h"

// Handed to posix_spawnp so that rm starts with this process's own environment.
extern char** environ;

namespace zylvndhal::bench {
namespace {

constexpr int kDirectories = 1000;
constexpr int kFilesPerDirectory = 100;
constexpr char kTreeName[] = "/tree";

// Creates d000 to d999 below root with f00 to f99 in each, 1 000 x 100 empty files. Both mkdir and
// O_EXCL fail on a name that exists, so a leftover tree is an error and never reused. The first
// failure returns at once and leaves what was made so far.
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

// Runs rm without a shell, so root needs no quoting. It succeeds only if the child could be
// started, exited by itself and returned 0; death by a signal counts as failure.
bool runRmRf(const std::string& root) {
    const char* argv[] = {"rm", "-rf", root.c_str(), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, "rm", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
        return false;
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Makes the tree afresh for each removal; only the removal is timed.
template <typename Remove>
Side removals(Remove remove) {
    return [remove](size_t count, double* seconds, std::string* error) {
        const std::string root = std::string(kBenchPath) + kTreeName;
        // The result is ignored because the directory usually exists already; if it cannot be
        // made, makeTree's first mkdir fails and reports it.
        mkdir(kBenchPath, 0770);
        *seconds = 0;
        for (size_t i = 0; i < count; ++i) {
            bool made;
            {
                const UncountedCpu setUp;
                made = makeTree(root);
            }
            if (!made) {
                *error = "cannot make the tree (is a previous one left?)";
                return false;
            }
            const auto start = std::chrono::steady_clock::now();
            const bool removed = remove();
            *seconds +=
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // A removal that claims success but leaves the root behind fails the batch too: lstat
            // returning 0 means that the root still exists.
            struct stat left {};
            if (!removed || lstat(root.c_str(), &left) == 0) {
                *error = "the tree was not removed";
                return false;
            }
        }
        return true;
    };
}

void BM_TreeRemoval(benchmark::State& state) {
    if (!haveService(state)) return;
    // Both paths must lead to the same directory: the tree is made and checked below kBenchPath,
    // while the service is asked to remove it below kBenchDir.
    const std::string root = std::string(kBenchPath) + kTreeName;
    const std::string path = std::string(kBenchDir) + kTreeName;
    RoundSettings settings;
    settings.rounds = 3;
    settings.oneOperationPerBatch = true;
    compareSides(state, "removing 100 000 files in 1 000 directories / rm -rf", Measure::kTime,
                 removals([&path] {
                     return benchService()->update_vendor_dropbox(path, false).withDefault(-1) == 0;
                 }).servedBy(servicePid()),
                 removals([&root] { return runRmRf(root); }), settings, Target());
}
BENCHMARK(BM_TreeRemoval)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zylvndhal::bench
