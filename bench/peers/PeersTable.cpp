#include "PeersTable.h"

#include <cmath>
#include <cstdio>
#include <functional>

#include "Ratios.h"

namespace zylvndhal::bench::peers {
namespace {

constexpr int kLabelWidth = 44;
constexpr int kFigureWidth = 15;
constexpr int kRatioWidth = 24;

std::string cell(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof(text), pattern, value);
    return text;
}

std::string ratioCell(double ratio, double target) {
    if (std::isnan(ratio)) return "-";
    return cell("%.3f", ratio) + cell(" (<= %.2f ", target) + (ratio <= target ? "ok)" : "MISSED)");
}

std::string cpuRatioCell(double ratio) {
    return std::isnan(ratio) ? "-" : cell("%.3f", ratio);
}

void printRow(std::string row, std::ostream& out) {
    row.erase(row.find_last_not_of(' ') + 1);
    out << row << "\n";
}

// A table with a row per figure: head names the columns, cells fills them.
void printTable(const std::vector<std::string>& head, int width,
                const std::vector<FigureLine>& lines,
                const std::function<std::vector<std::string>(const FigureLine&)>& cells,
                std::ostream& out) {
    std::string row = "  " + padded("figure", kLabelWidth);
    for (const std::string& name : head) row += padded(name, width);
    printRow(row, out);
    for (const FigureLine& line : lines) {
        row = "  " + padded(line.label, kLabelWidth);
        for (const std::string& text : cells(line)) row += padded(text, width);
        printRow(row, out);
    }
}

}  // namespace

void printPeersTable(const std::vector<std::string>& sides, const std::vector<FigureLine>& lines,
                     const LoadAverage& start, std::ostream& out) {
    const size_t rounds = lines.empty() ? 0 : lines.front().rounds;
    const std::vector<std::string> peers(sides.begin() + 1, sides.end());
    std::vector<std::string> versus;
    for (const std::string& peer : peers) versus.push_back("vs " + peer);

    out << "\nLoad average at the start of the run " << loadText(start) << ", at the end "
        << loadText(loadAverage()) << "\n";
    out << "\nTime per call, the median over " << rounds << " rounds (every side timed in each "
        << "round, the order rotated);\nload: the 1-minute load average when the figure started\n";
    std::vector<std::string> head = sides;
    head.push_back("load");
    printTable(
            head, kFigureWidth, lines,
            [](const FigureLine& line) {
                std::vector<std::string> cells;
                for (double seconds : line.seconds) cells.push_back(formatSeconds(seconds));
                cells.push_back(line.load < 0 ? "-" : cell("%.2f", line.load));
                return cells;
            },
            out);

    out << "\nCPU time per call, the median over the rounds: this process's and the side's "
        << "server's\n";
    printTable(
            sides, kFigureWidth, lines,
            [](const FigureLine& line) {
                std::vector<std::string> cells;
                for (double seconds : line.cpuSeconds) cells.push_back(formatCpuSeconds(seconds));
                return cells;
            },
            out);

    out << "\nHAL time / peer time: the median of the per-round ratios (below 1 the HAL is "
        << "faster),\nwith the target beside each\n";
    printTable(
            versus, kRatioWidth, lines,
            [](const FigureLine& line) {
                std::vector<std::string> cells;
                for (size_t p = 0; p < line.ratios.size(); ++p) {
                    cells.push_back(ratioCell(line.ratios[p], line.targets[p]));
                }
                return cells;
            },
            out);

    out << "\nHAL CPU time / peer CPU time per call: the median of the per-round ratios (below 1 "
        << "the HAL\nspends less)\n";
    printTable(
            versus, kFigureWidth, lines,
            [](const FigureLine& line) {
                std::vector<std::string> cells;
                for (double ratio : line.cpuRatios) cells.push_back(cpuRatioCell(ratio));
                return cells;
            },
            out);
}

}  // namespace zylvndhal::bench::peers
