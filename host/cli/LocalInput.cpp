/*
 * Collects a whole input in memory, up to a bound the caller sets, and turns each way that can
 * fail into a status and a sentence. readLocalInput picks the descriptor, readAll drains it, and
 * exitStatusOf maps the status to the tool's exit code. On failure the byte vector holds no
 * partial input once reading has begun.
 */
#include "LocalInput.h"

#include <android-base/unique_fd.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zylvndhal::cli {
namespace {

constexpr size_t kChunk = 1u << 20;

bool readAll(int fd, size_t maxBytes, std::vector<uint8_t>* bytes, int* readErrno, bool* tooLarge) {
    bytes->clear();
    for (;;) {
        // With maxBytes 10, the first round has room for 11 bytes. A 10-byte input leaves room for
        // 1 more, the next read returns 0, and the input fits; an 11-byte input ends up above the
        // bound.
        const size_t held = bytes->size();
        // One byte beyond the bound tells a too-large input from one that fits exactly.
        const size_t room = std::min(kChunk, maxBytes + 1 - held);
        bytes->resize(held + room);
        const ssize_t n = TEMP_FAILURE_RETRY(read(fd, bytes->data() + held, room));
        if (n < 0) {
            *readErrno = errno;
            bytes->clear();
            return false;
        }
        // Cuts the vector back to what read delivered, since pipes and terminals often return less
        // than the room offered.
        bytes->resize(held + static_cast<size_t>(n));
        if (n == 0) return true;
        if (bytes->size() > maxBytes) {
            *tooLarge = true;
            bytes->clear();
            return false;
        }
    }
}

}  // namespace

std::string sourceName(const std::string& source) {
    return source == kStdinName ? "standard input" : source;
}

ExitStatus exitStatusOf(InputStatus status) {
    switch (status) {
        case InputStatus::kRead:
            return ExitStatus::kSuccess;
        case InputStatus::kCannotOpen:
        case InputStatus::kTooLarge:
            return ExitStatus::kUsage;
        // A read failure shares the return below with any value outside the enum.
        case InputStatus::kCannotRead:
            break;
    }
    return ExitStatus::kLocalError;
}

InputStatus readLocalInput(const std::string& source, size_t maxBytes, std::vector<uint8_t>* bytes,
                           std::string* error) {
    android::base::unique_fd owned;
    // Standard input is borrowed: owned stays empty for it, so returning closes only a descriptor
    // opened here.
    int fd = STDIN_FILENO;
    if (source != kStdinName) {
        owned.reset(TEMP_FAILURE_RETRY(open(source.c_str(), O_RDONLY | O_CLOEXEC)));
        if (owned.get() < 0) {
            *error = "cannot open " + source + ": " + std::strerror(errno);
            return InputStatus::kCannotOpen;
        }
        fd = owned.get();
    }
    int readErrno = 0;
    bool tooLarge = false;
    if (readAll(fd, maxBytes, bytes, &readErrno, &tooLarge)) return InputStatus::kRead;
    if (tooLarge) {
        *error = sourceName(source) + " holds more than " + std::to_string(maxBytes) + " bytes";
        return InputStatus::kTooLarge;
    }
    *error = "cannot read " + sourceName(source) + ": " + std::strerror(readErrno);
    return InputStatus::kCannotRead;
}

}  // namespace zylvndhal::cli
