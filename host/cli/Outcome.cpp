/*
 * Gathers what a subcommand did and renders it in one of two ways. Calls, text lines and fields
 * pile up in separate members; printText shows the text and any failure message, while printJson
 * builds one object from the calls, the fields and the status. A call added with addCall reaches
 * both outputs, one added with recordCall only the JSON.
 */
#include "Outcome.h"

#include "Quote.h"

namespace zylvndhal::cli {
namespace {

// Texts are shown quoted and escaped; numbers and booleans as they are.
std::string valueText(const Json& value) {
    if (value.is_string()) return quote(value.get<std::string>());
    if (value.is_object()) {
        std::string text;
        // Named results are joined by spaces, so {"a": 1, "b": "x"} becomes a=1 b="x". Nested
        // objects go through the same function and are flattened without brackets.
        for (const auto& [key, item] : value.items()) {
            if (!text.empty()) text += ' ';
            text += key + "=" + valueText(item);
        }
        return text;
    }
    return value.dump();
}

// Service texts need not be UTF-8: invalid bytes become U+FFFD, never an exception.
std::string dumpJson(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string CallRecord::toText() const {
    std::string text = method + "(";
    bool first = true;
    for (const auto& [name, value] : arguments.items()) {
        if (!first) text += ", ";
        // Only the values are shown; the argument names appear in the JSON output alone.
        text += valueText(value);
        first = false;
    }
    text += ")";
    // A null answer stands for a call without a result, so the arrow is left out.
    if (!answer.is_null()) text += " -> " + answerText();
    return text;
}

std::string CallRecord::answerText() const {
    return valueText(answer);
}

Outcome Outcome::failure(ExitStatus status, std::string message) {
    Outcome outcome;
    outcome.fail(status, std::move(message));
    return outcome;
}

void Outcome::addCall(CallRecord call) {
    // The line has to be made before the record is moved into mCalls, which leaves call without
    // its contents.
    addLine(call.toText());
    mCalls.push_back(std::move(call));
}

void Outcome::recordCall(CallRecord call) {
    mCalls.push_back(std::move(call));
}

void Outcome::addLine(std::string line) {
    mText += line;
    mText += '\n';
}

void Outcome::addText(std::string text) {
    mText += text;
}

void Outcome::set(const std::string& key, Json value) {
    // Setting a key again replaces its earlier value.
    mFields[key] = std::move(value);
}

void Outcome::fail(ExitStatus status, std::string message) {
    // Text and calls stay as they are, so a late failure still shows the steps before it. A second
    // failure replaces the first one's status and message.
    mStatus = status;
    mMessage = std::move(message);
}

void Outcome::printText(std::ostream& out, std::ostream& err, const std::string& program,
                        const std::string& command) const {
    out << mText;
    // Flushed before err is written, so the body comes ahead of the failure line when both go to
    // the same terminal.
    out.flush();
    if (ok()) return;
    err << program << ": ";
    if (!command.empty()) err << command << ": ";
    err << mMessage << '\n';
}

void Outcome::printJson(std::ostream& out, const std::string& command) const {
    Json json = Json::object();
    json["command"] = command;
    json["ok"] = ok();
    json["exit_status"] = toInt(mStatus);
    if (!ok()) json["error"] = mMessage;
    Json calls = Json::array();
    for (const CallRecord& call : mCalls) {
        calls.push_back(
                {{"method", call.method}, {"arguments", call.arguments}, {"answer", call.answer}});
    }
    json["calls"] = std::move(calls);
    // The fields are copied last and land beside the fixed keys at the top level, so a field named
    // like one of them, such as "calls", replaces it.
    for (const auto& [key, value] : mFields.items()) json[key] = value;
    out << dumpJson(json) << '\n';
}

}  // namespace zylvndhal::cli
