// A one-line progress bar on a terminal for transfers large enough to wait
// for; drawn with carriage returns and erased when done.
//
// Thread-safety: one thread per bar.
#ifndef ZYLVNDHAL_CLI_PROGRESSBAR_H
#define ZYLVNDHAL_CLI_PROGRESSBAR_H

#include <cstdint>
#include <ostream>
#include <string>

namespace zylvndhal::cli {

/** Transfers smaller than this are over before a bar would help. */
inline constexpr uint64_t kProgressThresholdBytes = 4u << 20;

class ProgressBar {
  public:
    /**
     * @param out      where the bar is drawn
     * @param label    shown before the bar
     * @param total    bytes to transfer
     * @param terminal whether out is a terminal; no bar is drawn otherwise,
     *                 nor for totals below kProgressThresholdBytes
     */
    ProgressBar(std::ostream& out, std::string label, uint64_t total, bool terminal);
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;
    ~ProgressBar();

    bool shown() const { return mShown; }
    /** Whether the current line holds the bar (or its text). */
    bool drawn() const { return mDrawn; }

    /** Redraws when done has moved on by a percent or more. */
    void update(uint64_t done);
    /** Replaces the bar with text, e.g. while the other side works. */
    void say(const std::string& text);
    /** Erases the bar. */
    void finish();

    /** The line for done of total bytes, e.g. "push [####....]  50%  8.0/16.0 MiB". */
    static std::string render(const std::string& label, uint64_t done, uint64_t total);

  private:
    void draw(const std::string& line);

    std::ostream& mOut;
    std::string mLabel;
    uint64_t mTotal;
    bool mShown;
    int mLastPercent = -1;
    size_t mLastWidth = 0;
    bool mDrawn = false;
};

}  // namespace zylvndhal::cli

#endif  // ZYLVNDHAL_CLI_PROGRESSBAR_H
