// The numbered log of the calls the file system saw. One call a line:
//   <number> <call> <field>...
// Names and data are percent-encoded, so a line never holds a space or a
// line end of its own. Lines numbered 0 describe the tree as it stood at
// mount, all of it durable; calls that change nothing are logged too, so a
// cut can be placed after any call the service made.
#ifndef ZYL_FORGETFS_CALLLOG_H
#define ZYL_FORGETFS_CALLLOG_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace forgetfs {

/** One line of the log, taken apart. */
struct LoggedCall {
    uint64_t number = 0;
    std::string call;
    std::vector<std::string> fields;
};

/** Percent-encodes every byte but letters, digits and "._-+/". */
std::string encode(std::string_view bytes);
/** The bytes encode() was given. @return false for a malformed text */
bool decode(std::string_view text, std::string* bytes);

/** Reads one line; false at the end of the log or on a malformed line. */
bool readCall(FILE* log, LoggedCall* call);

/** Appends calls to a log file; each line reaches the file before the call answers. */
class CallLog {
  public:
    explicit CallLog(FILE* file) : mFile(file) {}

    /** Logs a call that is no crash point (the tree at mount). */
    void initial(const std::string& call, const std::vector<std::string>& fields);
    /** Logs a call under the next number. */
    void call(const std::string& call, const std::vector<std::string>& fields);

  private:
    void line(uint64_t number, const std::string& call, const std::vector<std::string>& fields);

    FILE* mFile;
    uint64_t mNext = 1;
};

}  // namespace forgetfs

#endif  // ZYL_FORGETFS_CALLLOG_H
