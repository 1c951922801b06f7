// Ctrl-C during a push: the progress bar's line is ended, a message says
// how far the push got, and the tool exits 130. The push may be anywhere,
// waiting for its turn or inside a call, so the handler itself writes the
// message (prepared beforehand) and ends the process.
//
// Thread-safety: one guard at a time in a process, made and used on one
// thread; the handler only reads atomics and calls write() and _exit().
#ifndef ZYLVNDHAL_CLI_PUSHINTERRUPT_H
#define ZYLVNDHAL_CLI_PUSHINTERRUPT_H

#include <signal.h>

#include <string>

namespace zylvndhal::cli {

/** The exit status after Ctrl-C, as shells report a death by SIGINT. */
inline constexpr int kInterruptedStatus = 128 + SIGINT;

class PushInterrupt {
  public:
    /** Catches SIGINT until destroyed; the message is empty until say(). */
    PushInterrupt();
    PushInterrupt(const PushInterrupt&) = delete;
    PushInterrupt& operator=(const PushInterrupt&) = delete;
    /** Puts back what SIGINT did before. */
    ~PushInterrupt();

    /** What Ctrl-C from now on prints on standard error: one line, without its end. */
    void say(const std::string& line);
    /** Whether standard error's current line holds a drawn bar, to be ended first. */
    void lineOpen(bool open);

  private:
    std::string mLine;
    struct sigaction mPrevious {};
};

}  // namespace zylvndhal::cli

#endif  // ZYLVNDHAL_CLI_PUSHINTERRUPT_H
