// zylvndhal-forgetfs: a file system for power-cut tests. See --help and
// docs/crash-test.md.
#include <android-base/unique_fd.h>
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "CallLog.h"
#include "DurableModel.h"
#include "ForgetFs.h"

namespace {

constexpr char kUsage[] =
        "usage: zylvndhal-forgetfs mount [-o OPTION]... LOG BACKING MOUNTPOINT\n"
        "       zylvndhal-forgetfs cut [--after N] LOG DIR\n"
        "\n"
        "mount  serves BACKING at MOUNTPOINT in the foreground until it is unmounted,\n"
        "       passing every call through and logging it, numbered, to LOG; what\n"
        "       BACKING holds at mount counts as durable. OPTIONs go to libfuse\n"
        "       (allow_other is added when run as root).\n"
        "cut    a power cut after call N of LOG (default: after the last): empties\n"
        "       DIR and writes into it only what was durable then. Returns once the\n"
        "       clock has moved past the new entries' change times, so a program\n"
        "       started next sees them as older than its start.\n";

int usage(int code) {
    fputs(kUsage, code == 0 ? stdout : stderr);
    return code;
}

int mountCommand(int argc, char** argv) {
    std::vector<std::string> options = {"default_permissions", "fsname=forgetfs",
                                        "subtype=forgetfs"};
    // By default FUSE lets only the mounting user in, so a mount made by root needs this for
    // programs under other uids to reach it.
    if (geteuid() == 0) options.push_back("allow_other");
    int opt;
    // main passes argv from the command word on, so argv[0] is "mount" here and the options start
    // at 1.
    optind = 1;
    // The leading + ends the scan at the first word that is no option, which leaves LOG, BACKING
    // and MOUNTPOINT in order from optind.
    while ((opt = getopt(argc, argv, "+o:h")) != -1) {
        if (opt == 'o') {
            options.push_back(optarg);
        } else {
            return usage(opt == 'h' ? 0 : 2);
        }
    }
    if (argc - optind != 3) return usage(2);
    return forgetfs::serve(argv[optind + 1], argv[optind + 2], argv[optind], options);
}

// Empties dir but keeps dir itself. A failure throws filesystem_error, which cutCommand catches.
void removeContents(const std::string& dir) {
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::filesystem::remove_all(entry.path());
    }
}

// Waits until the coarse clock, with which programs stamp their start, is past now.
void waitForCoarseClock() {
    // Read once from the fine clock. The coarse clock moves in ticks and lags behind it, so the
    // loop polls until a tick lands strictly later. It gives up after 1000 sleeps of 500 us, about
    // half a second.
    timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    for (int tries = 0; tries < 1000; ++tries) {
        timespec coarse = {};
        clock_gettime(CLOCK_REALTIME_COARSE, &coarse);
        if (coarse.tv_sec > now.tv_sec ||
            (coarse.tv_sec == now.tv_sec && coarse.tv_nsec > now.tv_nsec)) {
            return;
        }
        usleep(500);
    }
}

int cutCommand(int argc, char** argv) {
    // Long options only: --after comes back as 'a', but "+h" lists no short -a, so that spelling
    // ends in the usage text with code 2.
    static const option kOptions[] = {{"after", required_argument, nullptr, 'a'},
                                      {"help", no_argument, nullptr, 'h'},
                                      {nullptr, 0, nullptr, 0}};
    // The largest value stands for "no --after given"; the replay then runs until readCall finds
    // no more calls.
    uint64_t after = UINT64_MAX;
    int opt;
    optind = 1;
    while ((opt = getopt_long(argc, argv, "+h", kOptions, nullptr)) != -1) {
        if (opt == 'a') {
            char* end = nullptr;
            after = std::strtoull(optarg, &end, 10);
            // No digits leave end at optarg, and trailing text such as the x in "12x" leaves it
            // short of the terminator; both are refused.
            if (end == optarg || *end != '\0') {
                fprintf(stderr, "forgetfs: --after needs a call number, not '%s'\n", optarg);
                return 2;
            }
        } else {
            return usage(opt == 'h' ? 0 : 2);
        }
    }
    if (argc - optind != 2) return usage(2);
    const char* logPath = argv[optind];
    const std::string dir = argv[optind + 1];
    FILE* log = fopen(logPath, "re");
    if (log == nullptr) {
        fprintf(stderr, "forgetfs: cannot read %s: %s\n", logPath, strerror(errno));
        return 1;
    }
    forgetfs::DurableModel model;
    forgetfs::LoggedCall call;
    uint64_t last = 0;
    // The first call numbered above after is read but not applied: with --after 3, call 4 ends the
    // loop.
    while (forgetfs::readCall(log, &call) && call.number <= after) {
        if (!model.apply(call)) {
            fprintf(stderr, "forgetfs: %s, call %llu: %s\n", logPath,
                    static_cast<unsigned long long>(call.number), model.why().c_str());
            fclose(log);
            return 1;
        }
        last = call.number;
    }
    fclose(log);
    // A log that ends at call 10 cannot answer --after 12: last is 10, so this fails. With --after
    // 0 nothing is applied and both are 0, which passes.
    if (after != UINT64_MAX && last < after) {
        fprintf(stderr, "forgetfs: %s has no call %llu\n", logPath,
                static_cast<unsigned long long>(after));
        return 1;
    }
    try {
        // Comes after the whole replay, so an unreadable log, a call the model rejects or a
        // missing call number leaves DIR as it was.
        removeContents(dir);
    } catch (const std::filesystem::filesystem_error& e) {
        fprintf(stderr, "forgetfs: cannot empty %s: %s\n", dir.c_str(), e.what());
        return 1;
    }
    android::base::unique_fd dirFd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Either source gives an errno value, with 0 for success; errno is read right after the failed
    // open.
    const int error = dirFd.ok() ? model.materialize(dirFd.get()) : errno;
    if (error != 0) {
        fprintf(stderr, "forgetfs: cannot write the cut into %s: %s\n", dir.c_str(),
                strerror(error));
        return 1;
    }
    // Must follow materialize, since the wait counts from the change times of the entries just
    // written.
    waitForCoarseClock();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage(2);
    const std::string command = argv[1];
    if (command == "--help" || command == "-h") return usage(0);
    if (command == "mount") return mountCommand(argc - 1, argv + 1);
    if (command == "cut") return cutCommand(argc - 1, argv + 1);
    fprintf(stderr, "forgetfs: unknown command %s (see --help)\n", command.c_str());
    return 2;
}
