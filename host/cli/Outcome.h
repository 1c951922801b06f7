// What one subcommand did: the interface calls it made with their answers, the
// text a person reads, the fields a script reads, and the exit status.
//
// Thread-safety: a value type; not shared between threads.
#ifndef ZYLVNDHAL_CLI_OUTCOME_H
#define ZYLVNDHAL_CLI_OUTCOME_H

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "ExitStatus.h"

namespace zylvndhal::cli {

using Json = nlohmann::ordered_json;

/** One call of a service method and what it answered. */
struct CallRecord {
    std::string method;
    /** Argument name to value, in the order of the method's parameters. */
    Json arguments = Json::object();
    /** The answer: one value, or an object of the named results. */
    Json answer;

    /** @return the call as a person reads it, e.g. update_property("/p", 7) -> 0 */
    std::string toText() const;
    /** @return the answer as a person reads it */
    std::string answerText() const;
};

class Outcome {
  public:
    /** A success that has nothing to say yet. */
    Outcome() = default;

    /**
     * A failure.
     * @param status  what kind of failure, never kSuccess
     * @param message one sentence: which method answered what, or what was wrong
     */
    static Outcome failure(ExitStatus status, std::string message);

    bool ok() const { return mStatus == ExitStatus::kSuccess; }
    ExitStatus status() const { return mStatus; }
    const std::string& message() const { return mMessage; }

    /** Records a call; its text line is shown in the person's output. */
    void addCall(CallRecord call);
    /** Records a call for the script's output only. */
    void recordCall(CallRecord call);
    /** Adds a line to the person's output. */
    void addLine(std::string line);
    /** Adds raw text to the person's output (a dump), shown as it is. */
    void addText(std::string text);
    /** Sets a field of the script's output. */
    void set(const std::string& key, Json value);
    /** Turns this outcome into a failure, keeping the calls made so far. */
    void fail(ExitStatus status, std::string message);

    /**
     * Writes the outcome for a person: the body on out, a failure on err.
     * @param program the tool's name, first word of a failure line
     * @param command the subcommand's name; empty before one was named
     */
    void printText(std::ostream& out, std::ostream& err, const std::string& program,
                   const std::string& command) const;
    /** Writes the outcome as one JSON object and a line end on out. */
    void printJson(std::ostream& out, const std::string& command) const;

  private:
    ExitStatus mStatus = ExitStatus::kSuccess;
    std::string mMessage;
    std::vector<CallRecord> mCalls;
    std::string mText;
    Json mFields = Json::object();
};

}  // namespace zylvndhal::cli

#endif  // ZYLVNDHAL_CLI_OUTCOME_H
