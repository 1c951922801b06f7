// An output stream buffer over a file descriptor that keeps the errno of the
// first failed write, so "cannot write the standard output" can say why even
// when the failure came at an earlier flush.
//
// Thread-safety: one thread per buffer.
#ifndef ZYLVNDHAL_CLI_FDOUTPUT_H
#define ZYLVNDHAL_CLI_FDOUTPUT_H

#include <array>
#include <streambuf>

namespace zylvndhal::cli {

class FdOutput : public std::streambuf {
  public:
    /** @param fd written to, never closed */
    explicit FdOutput(int fd);
    FdOutput(const FdOutput&) = delete;
    FdOutput& operator=(const FdOutput&) = delete;
    ~FdOutput() override;

    /** The errno of the first write that failed; 0 while none did. */
    int error() const { return mError; }

  protected:
    int_type overflow(int_type c) override;
    int sync() override;

  private:
    bool drain();

    int mFd;
    int mError = 0;
    std::array<char, 64 * 1024> mBuffer{};
};

}  // namespace zylvndhal::cli

#endif  // ZYLVNDHAL_CLI_FDOUTPUT_H
