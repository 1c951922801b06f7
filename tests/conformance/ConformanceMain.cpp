// zylvndhal_conformance: the conformance suite, run against instances of
// IZylvndhal that are already being served.
#include <gtest/gtest.h>
#include <hidl/SocketTransport.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/IZylvndhal.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Instances.h"

namespace {

using ::vendor::tevo::hardware::zylvndhal::V1_0::IZylvndhal;

constexpr char kProgram[] = "zylvndhal_conformance";
constexpr int kExitNoInstance = 1;
constexpr int kExitUsage = 2;

void printUsage() {
    std::printf(
            "usage: %s [--instance NAME]... [GOOGLE TEST OPTIONS]\n"
            "Runs the conformance suite against served instances of %s.\n"
            "  --instance NAME  test this instance (repeatable); without it every instance\n"
            "                   that answers in the socket directory is tested\n"
            "The socket directory is $HIDL_SOCKET_DIR, or %s when it is unset.\n"
            "Each test works in a directory of its own below /data/vendor/pomu/shared/1503\n"
            "and removes it after. Exit status: 0 all tests passed, 1 a test failed or no\n"
            "instance answers, 2 bad arguments.\n\n",
            kProgram, IZylvndhal::descriptor, ::android::hardware::details::kDefaultSocketDir);
}

struct Arguments {
    std::vector<std::string> instances;
    bool help = false;
    std::string error;
};

// Takes the suite's own options out of argv; Google Test gets the rest.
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
        } else {
            if (arg == "--help" || arg == "-h") arguments.help = true;
            argv[kept++] = argv[i];
            continue;
        }
        std::string refusal;
        if (::android::hardware::details::socketPath(IZylvndhal::descriptor, instance, &refusal)
                    .empty()) {
            arguments.error = "--instance " + instance + ": " + refusal;
            break;
        }
        arguments.instances.push_back(instance);
    }
    *argc = kept;
    argv[kept] = nullptr;
    return arguments;
}

// getService waits a while for a service that is just starting.
bool answers(const std::string& instance) {
    return IZylvndhal::getService(instance) != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments arguments = takeOwnArguments(&argc, argv);
    if (!arguments.error.empty()) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kProgram, arguments.error.c_str(),
                     kProgram);
        return kExitUsage;
    }
    if (arguments.help) printUsage();

    const std::string directory = ::android::hardware::details::socketDirectory();
    const bool named = !arguments.instances.empty();
    zylconformance::instances() =
            named ? arguments.instances : zylconformance::answeringInstances();

    // The tests are instantiated here, over the list made above.
    ::testing::InitGoogleTest(&argc, argv);
    if (arguments.help || GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

    if (zylconformance::instances().empty()) {
        std::fprintf(stderr,
                     "%s: no instance of %s answers in %s; start the service there, set "
                     "HIDL_SOCKET_DIR to its socket directory, or name one with --instance\n",
                     kProgram, IZylvndhal::descriptor, directory.c_str());
        return kExitNoInstance;
    }
    for (const std::string& instance : zylconformance::instances()) {
        if (named && !answers(instance)) {
            std::string refusal;
            std::fprintf(stderr, "%s: instance %s does not answer at %s\n", kProgram,
                         instance.c_str(),
                         ::android::hardware::details::socketPath(IZylvndhal::descriptor, instance,
                                                                  &refusal)
                                 .c_str());
            return kExitNoInstance;
        }
    }
    return RUN_ALL_TESTS();
}
