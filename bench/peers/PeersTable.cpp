/*
 * Lays out the results as text for a terminal: one table of times with a column per side, then one
 * of ratios with a column per peer. Each row is built as one string from padded cells and loses
 * its trailing spaces when printed. Header and rows line up only because they use the same widths
 * and the same order of sides.
 */
#include "PeersTable.h"

#include <algorithm>
#include <cstdio>

#include "Ratios.h"

namespace zylvndhal::bench::peers {
namespace {

constexpr int kLabelWidth = 44;
constexpr int kCellWidth = 24;

std::string cell(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof(text), pattern, value);
    return text;
}

// Pads to width characters as a terminal shows them ("µ" is two bytes).
std::string padded(const std::string& text, int width) {
    int shown = 0;
    // Counts every byte except UTF-8 continuation bytes (10xxxxxx), so "12 µs" counts as 5 though
    // it takes 6 bytes. At least one space follows, which keeps overlong text apart from the next
    // cell.
    for (unsigned char c : text) shown += (c & 0xc0) != 0x80;
    return text + std::string(static_cast<size_t>(std::max(width - shown, 1)), ' ');
}

std::string ratioCell(double ratio, double target) {
    // The verdict uses the unrounded ratio: 1.0004 against 1.00 prints as 1.000 and still says
    // MISSED.
    return cell("%.3f", ratio) + cell(" (<= %.2f ", target) + (ratio <= target ? "ok)" : "MISSED)");
}

void printRow(std::string row, std::ostream& out) {
    row.erase(row.find_last_not_of(' ') + 1);
    out << row << "\n";
}

}  // namespace

void printPeersTable(const std::vector<std::string>& sides, const std::vector<FigureLine>& lines,
                     std::ostream& out) {
    constexpr int kTimeWidth = kCellWidth - 9;
    const size_t rounds = lines.empty() ? 0 : lines.front().rounds;
    out << "\nTime per call, the median over " << rounds << " rounds (every side timed in each "
        << "round, the order rotated)\n";
    std::string row = "  " + padded("figure", kLabelWidth);
    for (const std::string& side : sides) row += padded(side, kTimeWidth);
    printRow(row, out);
    for (const FigureLine& line : lines) {
        row = "  " + padded(line.label, kLabelWidth);
        for (double seconds : line.seconds) row += padded(formatSeconds(seconds), kTimeWidth);
        printRow(row, out);
    }
    out << "\nHAL time / peer time: the median of the per-round ratios (below 1 the HAL is "
        << "faster),\nwith the target beside each\n";
    row = "  " + padded("figure", kLabelWidth);
    // Starts at 1 as the HAL has no ratio to itself; ratios[p] stands under sides[p + 1].
    for (size_t s = 1; s < sides.size(); ++s) row += padded("vs " + sides[s], kCellWidth);
    printRow(row, out);
    for (const FigureLine& line : lines) {
        row = "  " + padded(line.label, kLabelWidth);
        for (size_t p = 0; p < line.ratios.size(); ++p) {
            row += padded(ratioCell(line.ratios[p], line.targets[p]), kCellWidth);
        }
        printRow(row, out);
    }
}

}  // namespace zylvndhal::bench::peers
