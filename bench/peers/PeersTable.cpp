#include "PeersTable.h"

#include <algorithm>
#include <cstdio>

#include "Ratios.h"

namespace zylvndhal::bench::peers {
namespace {

constexpr int kLabelWidth = 44;
constexpr int kCellWidth = 23;

std::string cell(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof(text), pattern, value);
    return text;
}

// Pads to width characters as a terminal shows them ("µ" is two bytes).
std::string padded(const std::string& text, int width) {
    int shown = 0;
    for (unsigned char c : text) shown += (c & 0xc0) != 0x80;
    return text + std::string(static_cast<size_t>(std::max(width - shown, 1)), ' ');
}

std::string ratioCell(double ratio, double target) {
    return cell("%.2f", ratio) + cell(" (<= %.2f ", target) + (ratio <= target ? "ok)" : "MISSED)");
}

}  // namespace

void printPeersTable(const std::vector<std::string>& sides, const std::vector<FigureLine>& lines,
                     std::ostream& out) {
    const size_t rounds = lines.empty() ? 0 : lines.front().rounds;
    out << "\nTime per call, the median over " << rounds << " rounds (every side timed in each "
        << "round, the order rotated)\n  " << padded("figure", kLabelWidth);
    for (const std::string& side : sides) out << padded(side, kCellWidth - 8);
    out << "\n";
    for (const FigureLine& line : lines) {
        out << "  " << padded(line.label, kLabelWidth);
        for (double seconds : line.seconds) out << padded(formatSeconds(seconds), kCellWidth - 8);
        out << "\n";
    }
    out << "\nHAL time / peer time: the median of the per-round ratios (below 1 the HAL is "
        << "faster),\nwith the target beside each\n  " << padded("figure", kLabelWidth);
    for (size_t s = 1; s < sides.size(); ++s) out << padded("vs " + sides[s], kCellWidth);
    out << "\n";
    for (const FigureLine& line : lines) {
        out << "  " << padded(line.label, kLabelWidth);
        for (size_t p = 0; p < line.ratios.size(); ++p) {
            out << padded(ratioCell(line.ratios[p], line.targets[p]), kCellWidth);
        }
        out << "\n";
    }
}

}  // namespace zylvndhal::bench::peers
