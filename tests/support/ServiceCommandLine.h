// The service process's command line as main gets it, for the tests of its
// parser: the program's name, then the words.
#ifndef ZYL_TESTS_SUPPORT_SERVICECOMMANDLINE_H
#define ZYL_TESTS_SUPPORT_SERVICECOMMANDLINE_H

#include <string>
#include <vector>

#include "ServiceOptions.h"

namespace zyltest {

/** Runs the service's parser on args as main would get them after the program name. */
inline bool parseServiceCommandLine(
        std::vector<std::string> args,
        ::vendor::tevo::hardware::zylvndhal::host::ServiceOptions* options, std::string* error) {
    args.insert(args.begin(), "service");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return ::vendor::tevo::hardware::zylvndhal::host::parseServiceOptions(
            static_cast<int>(args.size()), argv.data(), options, error);
}

}  // namespace zyltest

#endif  // ZYL_TESTS_SUPPORT_SERVICECOMMANDLINE_H
