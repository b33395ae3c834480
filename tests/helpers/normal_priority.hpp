#pragma once

#include <set>
#include <string>
#include <thread>

namespace quillmoor::testing {

// Tracker's programs put every thread of theirs in the idle scheduling class
// at the lowest priority, and their thread pools and helpers start so too.
// Beside a few busy processes such a thread gets next to no CPU, and a test
// would wait minutes for a file's words. While this lives, the threads of the
// named programs whose environment holds `marker` (one test's own) are put
// back in the normal class at the normal priority as they appear. Only a
// privileged run may do that; elsewhere they stay as they are.
class NormalPriority {
public:
    NormalPriority(std::set<std::string> programs, std::string marker);
    NormalPriority(const NormalPriority&) = delete;
    NormalPriority& operator=(const NormalPriority&) = delete;

private:
    void raise_all() const;

    std::set<std::string> m_programs;
    std::string m_marker;
    std::jthread m_watcher;
};

} // namespace quillmoor::testing
