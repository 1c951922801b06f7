// Runs the zylvndhal-cli binary as a child process and keeps its exit status
// and output.
#ifndef ZYL_TESTS_CLI_CLIPROCESS_H
#define ZYL_TESTS_CLI_CLIPROCESS_H

#include <string>
#include <vector>

#include "CliRun.h"

namespace zyltest {

/**
 * @param input what the tool reads on standard input
 * @param stdoutPath where its standard output goes; empty: kept in the result
 * @return the exit status (-1 when it did not exit normally) and its output
 */
CliResult runCliProcess(const std::vector<std::string>& args, const std::string& input = "",
                        const std::string& stdoutPath = "");

}  // namespace zyltest

#endif  // ZYL_TESTS_CLI_CLIPROCESS_H
