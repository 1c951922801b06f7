#include "Command.h"

#include <algorithm>

namespace zylvndhal::cli {

bool Command::answersTo(const std::string& word) const {
    return word == name || std::find(aliases.begin(), aliases.end(), word) != aliases.end();
}

}  // namespace zylvndhal::cli
