#include "LocalInput.h"

#include <android-base/unique_fd.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace zylvndhal::cli {
namespace {

constexpr size_t kChunk = 1u << 20;

// Appends what is left of fd to bytes.
bool readAll(int fd, size_t maxBytes, std::vector<uint8_t>* bytes, int* readErrno, bool* tooLarge) {
    for (;;) {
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
        bytes->resize(held + static_cast<size_t>(n));
        if (n == 0) return true;
        if (bytes->size() > maxBytes) {
            *tooLarge = true;
            bytes->clear();
            return false;
        }
    }
}

// The fd to read source from: standard input, or the file opened into owned.
InputStatus openSource(const std::string& source, android::base::unique_fd* owned, int* fd,
                       std::string* error) {
    *fd = STDIN_FILENO;
    if (source == kStdinName) return InputStatus::kRead;
    owned->reset(TEMP_FAILURE_RETRY(open(source.c_str(), O_RDONLY | O_CLOEXEC)));
    if (owned->get() < 0) {
        *error = "cannot open " + source + ": " + std::strerror(errno);
        return InputStatus::kCannotOpen;
    }
    *fd = owned->get();
    return InputStatus::kRead;
}

InputStatus readFailed(const std::string& source, size_t maxBytes, int readErrno, bool tooLarge,
                       std::string* error) {
    if (tooLarge) {
        *error = sourceName(source) + " holds more than " + std::to_string(maxBytes) + " bytes";
        return InputStatus::kTooLarge;
    }
    *error = "cannot read " + sourceName(source) + ": " + std::strerror(readErrno);
    return InputStatus::kCannotRead;
}

// Up to size bytes into data; how many came before the end of the file.
bool readUpTo(int fd, uint8_t* data, size_t size, size_t* got, int* readErrno) {
    for (*got = 0; *got < size;) {
        const ssize_t n = TEMP_FAILURE_RETRY(read(fd, data + *got, size - *got));
        if (n < 0) {
            *readErrno = errno;
            return false;
        }
        if (n == 0) break;
        *got += static_cast<size_t>(n);
    }
    return true;
}

enum class LentRead {
    kRead,
    kFailed,
    /** Not read whole into lent memory: the rest of fd is to follow *start, on the heap. */
    kNotLent,
};

// A file that tells its size (a pipe or a /proc file does not) is read
// straight into memory the call sends; one that grows meanwhile, or whose
// memory the transport cannot lend, goes to the heap.
LentRead readIntoLent(int fd, size_t maxBytes, OutgoingBytes* bytes, std::vector<uint8_t>* start,
                      int* readErrno) {
    struct stat st = {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        static_cast<uint64_t>(st.st_size) > maxBytes) {
        return LentRead::kNotLent;
    }
    std::string why;
    std::optional<android::hardware::LentBytes> lent =
            android::hardware::LentBytes::make(static_cast<size_t>(st.st_size), &why);
    if (!lent) return LentRead::kNotLent;
    size_t got = 0;
    uint8_t more = 0;
    size_t beyond = 0;
    if (!readUpTo(fd, lent->data(), lent->size(), &got, readErrno) ||
        !readUpTo(fd, &more, 1, &beyond, readErrno)) {
        return LentRead::kFailed;
    }
    if (beyond == 0) {
        *bytes = OutgoingBytes::lent(std::move(*lent), got);
        return LentRead::kRead;
    }
    start->assign(lent->data(), lent->data() + got);
    start->push_back(more);
    return LentRead::kNotLent;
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
    int fd = -1;
    const InputStatus opened = openSource(source, &owned, &fd, error);
    if (opened != InputStatus::kRead) return opened;
    int readErrno = 0;
    bool tooLarge = false;
    bytes->clear();
    if (readAll(fd, maxBytes, bytes, &readErrno, &tooLarge)) return InputStatus::kRead;
    return readFailed(source, maxBytes, readErrno, tooLarge, error);
}

InputStatus readLocalInputToSend(const std::string& source, size_t maxBytes, OutgoingBytes* bytes,
                                 std::string* error) {
    android::base::unique_fd owned;
    int fd = -1;
    const InputStatus opened = openSource(source, &owned, &fd, error);
    if (opened != InputStatus::kRead) return opened;
    int readErrno = 0;
    std::vector<uint8_t> heap;
    switch (readIntoLent(fd, maxBytes, bytes, &heap, &readErrno)) {
        case LentRead::kRead:
            return InputStatus::kRead;
        case LentRead::kFailed:
            return readFailed(source, maxBytes, readErrno, false, error);
        case LentRead::kNotLent:
            break;
    }
    bool tooLarge = heap.size() > maxBytes;
    if (tooLarge || !readAll(fd, maxBytes, &heap, &readErrno, &tooLarge)) {
        return readFailed(source, maxBytes, readErrno, tooLarge, error);
    }
    *bytes = OutgoingBytes::heap(std::move(heap));
    return InputStatus::kRead;
}

}  // namespace zylvndhal::cli
