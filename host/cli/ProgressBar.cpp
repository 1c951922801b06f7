/*
 * Draws a progress line in place by returning to the line start and writing over it. The
 * constructor decides once whether the bar is shown; if not, update and say do nothing. Otherwise
 * both go through draw, which tracks the widest line so that finish, also called by the
 * destructor, can blank it.
 */
#include "ProgressBar.h"

#include <algorithm>
#include <cstdio>

namespace zylvndhal::cli {
namespace {

constexpr int kBarCells = 30;
constexpr double kMiB = 1024.0 * 1024.0;

int percentOf(uint64_t done, uint64_t total) {
    if (total == 0) return 100;
    // Clamping done to total keeps the result within 0 to 100, even when more is reported than was
    // announced.
    return static_cast<int>(std::min<uint64_t>(done, total) * 100 / total);
}

}  // namespace

ProgressBar::ProgressBar(std::ostream& out, std::string label, uint64_t total, bool terminal)
    : mOut(out),
      mLabel(std::move(label)),
      mTotal(total),
      mShown(terminal && total >= kProgressThresholdBytes) {}

ProgressBar::~ProgressBar() {
    finish();
}

std::string ProgressBar::render(const std::string& label, uint64_t done, uint64_t total) {
    const int percent = percentOf(done, total);
    // Rounds down: 50% fills 15 of 30 cells and 99% fills 29, so the bar is full only at 100%.
    const int filled = percent * kBarCells / 100;
    char figures[64];
    std::snprintf(figures, sizeof(figures), "] %3d%%  %.1f/%.1f MiB", percent,
                  static_cast<double>(std::min(done, total)) / kMiB,
                  static_cast<double>(total) / kMiB);
    return label + " [" + std::string(filled, '#') + std::string(kBarCells - filled, '.') + figures;
}

void ProgressBar::update(uint64_t done) {
    if (!mShown) return;
    const int percent = percentOf(done, mTotal);
    // Transfers report far more often than the percentage changes, and this spares the terminal
    // the repeats. Text from say also stays until the percentage changes.
    if (percent == mLastPercent) return;
    mLastPercent = percent;
    draw(render(mLabel, done, mTotal));
}

void ProgressBar::say(const std::string& text) {
    if (!mShown) return;
    draw(text);
}

void ProgressBar::draw(const std::string& line) {
    mOut << '\r' << line;
    // Blanks over what a longer earlier line left.
    if (line.size() < mLastWidth) mOut << std::string(mLastWidth - line.size(), ' ');
    mOut << std::flush;
    mLastWidth = std::max(mLastWidth, line.size());
    mDrawn = true;
}

void ProgressBar::finish() {
    // Makes a second call harmless, so the destructor may follow an explicit finish.
    if (!mDrawn) return;
    mOut << '\r' << std::string(mLastWidth, ' ') << '\r' << std::flush;
    mDrawn = false;
    // No percentage equals -1, so the next update draws again.
    mLastPercent = -1;
}

}  // namespace zylvndhal::cli
