/*
 * Builds the two kinds of Plan, told apart by whether an action is set, and matches words to
 * commands.
 */
#include "Command.h"

#include <algorithm>

namespace zylvndhal::cli {

Plan Plan::run(Action action) {
    Plan plan;
    plan.mAction = std::move(action);
    return plan;
}

Plan Plan::refuse(ExitStatus status, std::string message) {
    Plan plan;
    plan.mRefusal = Outcome::failure(status, std::move(message));
    return plan;
}

bool Command::answersTo(const std::string& word) const {
    return word == name || std::find(aliases.begin(), aliases.end(), word) != aliases.end();
}

std::function<Plan(const Request&)> always(Action action) {
    // Copies the action into each Plan, so the same command can be planned again.
    return [action = std::move(action)](const Request&) { return Plan::run(action); };
}

}  // namespace zylvndhal::cli
