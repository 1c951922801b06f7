/*
 * Reads the three averages from /proc/loadavg and formats them for the report.
 */
#include "LoadAverage.h"

#include <cstdio>
#include <fstream>

namespace zylvndhal::bench {

LoadAverage loadAverage() {
    std::ifstream file("/proc/loadavg");
    LoadAverage load;
    // A failed parse can leave some fields set; a fresh value keeps all three negative.
    if (!(file >> load.one >> load.five >> load.fifteen)) return LoadAverage();
    return load;
}

std::string loadText(const LoadAverage& load) {
    if (load.one < 0) return "unknown";
    char text[64];
    std::snprintf(text, sizeof(text), "%.2f %.2f %.2f", load.one, load.five, load.fifteen);
    return text;
}

}  // namespace zylvndhal::bench
