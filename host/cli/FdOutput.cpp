/*
 * Collects output in a fixed buffer that drain() writes out when it is full, on a flush and at
 * destruction; after the first error nothing more is written.
 */
#include "FdOutput.h"

#include <unistd.h>

#include <cerrno>

namespace zylvndhal::cli {

FdOutput::FdOutput(int fd) : mFd(fd) {
    setp(mBuffer.data(), mBuffer.data() + mBuffer.size());
}

FdOutput::~FdOutput() {
    drain();
}

bool FdOutput::drain() {
    const char* next = pbase();
    while (next < pptr() && mError == 0) {
        // write() may take only part of the data, so the loop goes on from where it stopped.
        const ssize_t n = TEMP_FAILURE_RETRY(write(mFd, next, pptr() - next));
        if (n < 0) {
            mError = errno;
        } else {
            next += n;
        }
    }
    // What could not be written is dropped: the stream has failed for good.
    setp(mBuffer.data(), mBuffer.data() + mBuffer.size());
    return mError == 0;
}

FdOutput::int_type FdOutput::overflow(int_type c) {
    if (!drain()) return traits_type::eof();
    // End-of-file as argument means there is no character to store.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

int FdOutput::sync() {
    return drain() ? 0 : -1;
}

}  // namespace zylvndhal::cli
