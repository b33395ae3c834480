#pragma once

// The process's own resident-size figures, for benchmarks that report memory.

#include <fstream>
#include <string>
#include <string_view>

namespace quillmoor::bench {

// A "Vm…:" line of /proc/self/status in KiB ("VmRSS:", "VmHWM:"), 0 when absent.
inline long status_kib(std::string_view field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field)) return std::stol(line.substr(field.size()));
    return 0;
}

// Resets the process's peak resident size to what it holds now.
inline void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

} // namespace quillmoor::bench
