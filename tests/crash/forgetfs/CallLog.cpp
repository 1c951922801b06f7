/*
 * Writes and reads a line-based text log in which single spaces separate the fields. CallLog joins
 * a number, a call name and fields that its caller has already encoded, and readCall splits such a
 * line again but leaves the fields encoded. Whoever uses a name or data field must therefore run
 * it through decode.
 */
#include "CallLog.h"

#include <cstring>

namespace forgetfs {

namespace {

// strchr also finds the terminating NUL, so a zero byte would count as plain here; encode rules it
// out before asking.
bool isPlain(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("._-+/", c) != nullptr;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// "a b" becomes "a%20b", and a percent sign itself becomes "%25", so a lone "%" can stand for the
// empty string without ambiguity.
std::string encode(std::string_view bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        if (c != 0 && isPlain(c)) {
            text += byte;
        } else {
            text += '%';
            text += kDigits[c >> 4];
            text += kDigits[c & 0xf];
        }
    }
    // An empty field still takes its place on the line.
    return text.empty() ? std::string("%") : text;
}

// On failure, bytes keeps what was decoded up to the bad escape.
bool decode(std::string_view text, std::string* bytes) {
    bytes->clear();
    if (text == "%") return true;
    bytes->reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            *bytes += text[i];
            continue;
        }
        // Both digits must exist: for "%4", i is 0 and 2 >= 2 refuses it.
        if (i + 2 >= text.size()) return false;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return false;
        *bytes += static_cast<char>(high << 4 | low);
        i += 2;
    }
    return true;
}

bool readCall(FILE* log, LoggedCall* call) {
    char* buffer = nullptr;
    size_t capacity = 0;
    const ssize_t length = getline(&buffer, &capacity, log);
    if (length <= 0) {
        free(buffer);
        return false;
    }
    std::string_view line(buffer, static_cast<size_t>(length));
    if (line.back() == '\n') line.remove_suffix(1);
    std::vector<std::string> words;
    size_t start = 0;
    // The <= yields a last empty word when the line ends in a space.
    while (start <= line.size()) {
        size_t end = line.find(' ', start);
        if (end == std::string_view::npos) end = line.size();
        words.emplace_back(line.substr(start, end - start));
        start = end + 1;
    }
    free(buffer);
    if (words.size() < 2) return false;
    char* end = nullptr;
    call->number = std::strtoull(words[0].c_str(), &end, 10);
    if (end == words[0].c_str() || *end != '\0') return false;
    call->call = words[1];
    call->fields.assign(words.begin() + 2, words.end());
    return true;
}

// Leaves mNext alone, so the first call after mount is number 1.
void CallLog::initial(const std::string& call, const std::vector<std::string>& fields) {
    line(0, call, fields);
}

void CallLog::call(const std::string& call, const std::vector<std::string>& fields) {
    line(mNext++, call, fields);
}

void CallLog::line(uint64_t number, const std::string& call,
                   const std::vector<std::string>& fields) {
    std::string text = std::to_string(number) + " " + call;
    for (const std::string& field : fields) text += " " + field;
    text += '\n';
    fwrite(text.data(), 1, text.size(), mFile);
    // A cut may follow any call: the line is in the file before the call answers.
    fflush(mFile);
}

}  // namespace forgetfs
