// Runs the zylvndhal-cli binary as a child process and keeps its exit status
// and output.
#ifndef ZYL_TESTS_CLI_CLIPROCESS_H
#define ZYL_TESTS_CLI_CLIPROCESS_H

#include <android-base/unique_fd.h>
#include <sys/types.h>

#include <functional>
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

/** A zylvndhal-cli process left running, for tests that act on it while it works. */
class RunningCli {
  public:
    struct Options {
        /** Standard input is a terminal (a pseudo-terminal the test types into). */
        bool terminalInput = false;
        /**
         * Without the capabilities that pass over file modes, so that root
         * meets them as any user does.
         */
        bool obeyFileModes = false;
    };

    RunningCli(const std::vector<std::string>& args, Options options);
    ~RunningCli();
    RunningCli(const RunningCli&) = delete;
    RunningCli& operator=(const RunningCli&) = delete;

    pid_t pid() const { return mPid; }
    /** Writes to the terminal of its standard input. */
    void type(const std::string& text);
    /** Waits until it catches SIGINT, i.e. a push is under way. */
    bool waitUntilCatchingInterrupt();
    /** Waits until its stderr holds text. */
    bool waitForErr(const std::string& text);
    /** Waits until its stdout holds text, times times over. */
    bool waitForOut(const std::string& text, size_t times = 1);
    /** Waits for the exit; the status (-1 when it did not exit normally) and output. */
    CliResult wait();

  private:
    bool waitFor(const std::function<bool()>& condition);

    pid_t mPid = -1;
    std::string mStem;
    android::base::unique_fd mTerminal;
    bool mReaped = false;
};

}  // namespace zyltest

#endif  // ZYL_TESTS_CLI_CLIPROCESS_H
