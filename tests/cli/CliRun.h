// Runs the client tool's command line in the test process against a given
// service object and keeps what it printed.
#ifndef ZYL_TESTS_CLI_CLIRUN_H
#define ZYL_TESTS_CLI_CLIRUN_H

#include <vendor/tevo/hardware/zylvndhal/1.0/IZylvndhal.h>

#include <string>
#include <vector>

namespace zyltest {

struct CliResult {
    int status = -1;
    std::string out;
    std::string err;
    /** How often the tool asked for the service. */
    int connections = 0;
};

/**
 * @param service what the tool reaches; null for "no such service"
 * @param terminal        whether the tool's stderr counts as a terminal
 * @param inputIsTerminal whether its stdin counts as one (it still reads the real stdin)
 */
CliResult runCli(const android::sp<::vendor::tevo::hardware::zylvndhal::V1_0::IZylvndhal>& service,
                 const std::vector<std::string>& args, bool terminal = false,
                 bool inputIsTerminal = false);

}  // namespace zyltest

#endif  // ZYL_TESTS_CLI_CLIRUN_H
