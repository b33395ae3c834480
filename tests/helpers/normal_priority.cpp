/*
 * Scans /proc every 250 ms on a thread of its own and resets the scheduling of matching threads. A
 * process matches by the file name of its executable and by one exact entry of its environment;
 * its threads are then checked one by one, and those already normal are left alone.
 */
#include "helpers/normal_priority.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <sched.h>
#include <sys/resource.h>

namespace quillmoor::testing {

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, which the callers take as no match.
std::string read_all(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The entries are separated by NUL bytes and compared whole: the marker "A=/t/1" does not match an
// entry "A=/t/12".
bool environment_holds(const fs::path& process, const std::string& marker) {
    std::string environ = read_all(process / "environ");
    std::size_t at = 0;
    while (at < environ.size()) {
        std::size_t end = environ.find('\0', at);
        if (end == std::string::npos) end = environ.size();
        if (environ.compare(at, end - at, marker) == 0) return true;
        at = end + 1;
    }
    return false;
}

// Whether the thread runs at another nice value or in another class than the normal one.
bool runs_below_normal(const fs::path& task) {
    std::string stat = read_all(task / "stat");
    // The program name stands in parentheses and may itself hold spaces or ") ", so the last one
    // is sought: in "7 (a) b) S 1" the fields start at "S".
    auto after_name = stat.rfind(") ");
    if (after_name == std::string::npos) return false;
    std::istringstream fields(stat.substr(after_name + 2));
    std::string field;
    long nice = 0, policy = SCHED_OTHER;
    // From the state on, nice is the 17th field and the policy the 39th.
    for (int i = 1; i <= 39 && fields >> field; ++i) {
        if (i == 17) nice = std::stol(field);
        if (i == 39) policy = std::stol(field);
    }
    return nice != 0 || policy != SCHED_OTHER;
}

void raise_thread(pid_t tid) {
    sched_param normal{};
    (void)sched_setscheduler(tid, SCHED_OTHER, &normal);
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(tid), 0);
}

} // namespace

// The watcher is the last member, so it starts once the names and the marker are set, and on
// destruction it is stopped and joined before they go.
NormalPriority::NormalPriority(std::set<std::string> programs, std::string marker)
    : m_programs(std::move(programs)), m_marker(std::move(marker)), m_watcher([this](std::stop_token stop) {
          while (!stop.stop_requested()) {
              raise_all();
              std::this_thread::sleep_for(std::chrono::milliseconds(250));
          }
      }) {}

void NormalPriority::raise_all() const {
    std::error_code ignored;
    for (const auto& process : fs::directory_iterator("/proc", ignored)) {
        // Processes and threads end while they are read: whatever fails is skipped.
        std::error_code error;
        auto exe = fs::read_symlink(process.path() / "exe", error);
        // Entries of /proc that are no process have no exe link and drop out here, before an
        // environment is read.
        if (error || !m_programs.contains(exe.filename().string())) continue;
        if (!environment_holds(process.path(), m_marker)) continue;
        for (const auto& task : fs::directory_iterator(process.path() / "task", error)) {
            if (!runs_below_normal(task.path())) continue;
            try {
                raise_thread(static_cast<pid_t>(std::stol(task.path().filename().string())));
            } catch (const std::exception&) {}
        }
    }
}

} // namespace quillmoor::testing
