#include "CliProcess.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>

#include "Files.h"

extern char** environ;

namespace zyltest {

CliResult runCliProcess(const std::vector<std::string>& args, const std::string& input,
                        const std::string& stdoutPath) {
    static int count = 0;
    const std::string stem = "/tmp/cli-" + std::to_string(++count);
    writeFile(stem + ".in", input);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, (stem + ".in").c_str(), O_RDONLY, 0);
    const std::string out = stdoutPath.empty() ? stem + ".out" : stdoutPath;
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (stem + ".err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(ZYL_CLI_BINARY));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    CliResult result;
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, ZYL_CLI_BINARY, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << ZYL_CLI_BINARY << ": " << std::strerror(spawned);
        return result;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    if (stdoutPath.empty()) result.out = readFile(out).value_or("");
    result.err = readFile(stem + ".err").value_or("");
    return result;
}

}  // namespace zyltest
