// zylvndhal_conformance: the conformance suite, run against instances of
// IZylvndhal that are already being served.
#include <gtest/gtest.h>
#include <hidl/SocketTransport.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/IZylvndhal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "DropboxProbe.h"
#include "Instances.h"
#include "ServiceSockets.h"

#ifndef ZYL_CONFORMANCE_VERSION
#error "the build defines ZYL_CONFORMANCE_VERSION, the project's version"
#endif

namespace {

using ::vendor::tevo::hardware::zylvndhal::V1_0::IZylvndhal;
using zylconformance::kProgram;
namespace transport = ::android::hardware::details;

// Chooses the served instances to test, probes whether each can store files, and runs Google Test
// over them. main first takes the suite's own options out of argv, then fills the shared lists
// instances(), dropboxProbes() and dropboxInstances(). InitGoogleTest has to come after that,
// because it instantiates the tests from those lists. A help or listing run takes named instances
// unchecked and skips the probes. An unusable dropbox does not stop the run, but it turns a
// passing result into a failed one.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

void printUsage() {
    std::printf(
            "usage: %s [--instance NAME]... [GOOGLE TEST OPTIONS]\n"
            "       %s --version\n"
            "Runs the conformance suite against served instances of %s.\n"
            "  --instance NAME  test this instance (repeatable; once each); without it every\n"
            "                   instance that answers in the socket directory is tested\n"
            "The socket directory is $HIDL_SOCKET_DIR, or %s when it is unset.\n"
            "Each test that stores files works in a directory of its own below\n"
            "/data/vendor/pomu/shared/1503 and removes it after; where an instance cannot\n"
            "make one there, those tests are left out, the others run, and the run fails.\n"
            "  --version        print the suite's version and exit\n"
            "Exit status: 0 all tests passed, 1 a test failed, an instance's dropbox cannot\n"
            "be used or no instance answers, 2 bad arguments.\n\n",
            kProgram, kProgram, IZylvndhal::descriptor, transport::kDefaultSocketDir);
}

struct Arguments {
    std::vector<std::string> instances;
    bool help = false;
    bool version = false;
    std::vector<std::string> unknown;
    std::string error;
};

// What Google Test reads itself; it refuses nothing, so anything else is ours to refuse.
bool isGoogleTestArgument(const std::string& arg) {
    // rfind with position 0 can match only at the start, so it tests for a prefix. Misspelt
    // options with the right prefix pass here and are caught in main after InitGoogleTest.
    return arg.rfind("--gtest_", 0) == 0 || arg.rfind("--gtest-", 0) == 0 || arg == "--help" ||
           arg == "-h" || arg == "-?" || arg == "/?";
}

// Takes the suite's own options out of argv; Google Test gets its own.
Arguments takeOwnArguments(int* argc, char** argv) {
    Arguments arguments;
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        const std::string arg = argv[i];
        std::string instance;
        if (arg == "--instance") {
            if (i + 1 >= *argc) {
                arguments.error = "--instance needs a name";
                break;
            }
            instance = argv[++i];
        } else if (arg.rfind("--instance=", 0) == 0) {
            instance = arg.substr(std::strlen("--instance="));
        } else if (arg == "--version") {
            arguments.version = true;
            continue;
        } else if (isGoogleTestArgument(arg)) {
            if (arg == "--help" || arg == "-h") arguments.help = true;
            argv[kept++] = argv[i];
            continue;
        } else {
            arguments.unknown.push_back(arg);
            continue;
        }
        std::string refusal;
        if (transport::socketPath(IZylvndhal::descriptor, instance, &refusal).empty()) {
            arguments.error = "--instance " + instance + ": " + refusal;
            break;
        }
        std::vector<std::string>& named = arguments.instances;
        if (std::find(named.begin(), named.end(), instance) == named.end()) {
            named.push_back(instance);
        }
    }
    if (arguments.error.empty() && !arguments.unknown.empty()) {
        arguments.error = "unknown argument";
        for (const std::string& arg : arguments.unknown) arguments.error += " \"" + arg + "\"";
        arguments.error +=
                " (name an instance with --instance NAME; Google Test's options "
                "begin with --gtest_)";
    }
    *argc = kept;
    argv[kept] = nullptr;
    return arguments;
}

int usageError(const std::string& error) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kProgram, error.c_str(), kProgram);
    return kExitUsage;
}

// Why a named instance cannot be tested, or nothing when it answers.
// getService waits a while for a service that is just starting.
std::string whyNotAnswering(const std::string& instance) {
    // Asked first because a denial has its own explanation, and returning it saves the wait in
    // getService.
    if (auto denial = zylvndhal::cli::socketDenial(instance, kProgram)) return *denial;
    if (IZylvndhal::getService(instance) != nullptr) return "";
    std::string refusal;
    return "instance " + instance + " does not answer at " +
           transport::socketPath(IZylvndhal::descriptor, instance, &refusal);
}

// The instances to test, or the exit status when there are none.
int chooseInstances(const std::vector<std::string>& named) {
    // Every named instance has to answer. The first that does not ends the run with status 1,
    // before the shared list is set.
    if (!named.empty()) {
        for (const std::string& instance : named) {
            const std::string why = whyNotAnswering(instance);
            if (!why.empty()) {
                std::fprintf(stderr, "%s: %s\n", kProgram, why.c_str());
                return kExitFailed;
            }
        }
        zylconformance::instances() = named;
        return 0;
    }
    std::vector<std::string> denials;
    zylconformance::instances() = zylconformance::answeringInstances(&denials);
    // With no names given, a denied instance is reported but does not stop the run as long as
    // another one answers.
    for (const std::string& denial : denials) {
        std::fprintf(stderr, "%s: %s\n", kProgram, denial.c_str());
    }
    if (!zylconformance::instances().empty()) return 0;
    // The general advice is printed only when no denial was, since a denial already tells why
    // nothing can be tested.
    if (denials.empty()) {
        std::fprintf(stderr,
                     "%s: no instance of %s answers in %s; start the service there, set "
                     "HIDL_SOCKET_DIR to its socket directory, or name one with --instance\n",
                     kProgram, IZylvndhal::descriptor, transport::socketDirectory().c_str());
    }
    return kExitFailed;
}

// Once per instance, before the tests are instantiated; said once, after them.
std::vector<std::string> probeDropboxes() {
    std::vector<std::string> unusable;
    for (const std::string& instance : zylconformance::instances()) {
        const zylconformance::DropboxProbe probe = zylconformance::probeDropbox(instance);
        // The result is kept for usable and unusable instances alike, while only usable ones join
        // dropboxInstances().
        zylconformance::dropboxProbes()[instance] = probe;
        if (probe.usable) {
            zylconformance::dropboxInstances().push_back(instance);
        } else {
            unusable.push_back("instance " + instance + ": " + probe.whyNot);
        }
    }
    return unusable;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments arguments = takeOwnArguments(&argc, argv);
    if (!arguments.error.empty()) return usageError(arguments.error);
    if (arguments.version) {
        std::printf("%s %s\n", kProgram, ZYL_CONFORMANCE_VERSION);
        return 0;
    }
    if (arguments.help) printUsage();

    const bool onlyListing =
            arguments.help || std::any_of(argv + 1, argv + argc, [](const char* arg) {
                return std::strncmp(arg, "--gtest_list_tests", 18) == 0;
            });
    std::vector<std::string> unusable;
    if (onlyListing) {
        std::vector<std::string> denials;
        zylconformance::instances() = arguments.instances.empty()
                                              ? zylconformance::answeringInstances(&denials)
                                              : arguments.instances;
        zylconformance::dropboxInstances() = zylconformance::instances();
    } else {
        const int status = chooseInstances(arguments.instances);
        if (status != 0) return status;
        unusable = probeDropboxes();
    }
    // The tests are instantiated here, over the lists made above.
    ::testing::InitGoogleTest(&argc, argv);
    // Google Test takes its own options out of argv and leaves the help options in.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg != "--help" && arg != "-h" && arg != "-?" && arg != "/?") {
            return usageError("unknown Google Test option \"" + arg + "\"");
        }
    }
    if (onlyListing) return RUN_ALL_TESTS();

    const int status = RUN_ALL_TESTS();
    for (const std::string& why : unusable) {
        std::fprintf(stderr,
                     "%s: %s; the checks that store files were left out, every other check "
                     "ran\n",
                     kProgram, why.c_str());
    }
    return status != 0 || !unusable.empty() ? kExitFailed : 0;
}
