#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <sys/types.h>

#include "platform/watch_debouncer.hpp"
#include "support/error.hpp"

// A recursive watch of one folder over inotify, which watches single folders
// only: one watch per folder, kept in step as folders appear, move and go.
namespace quillmoor::platform::watch {

// One event as read from an inotify instance.
struct RawEvent {
    int watch = -1;
    std::uint32_t mask = 0;
    std::uint32_t cookie = 0;
    std::string name; // empty for an event about the watched folder itself
};

// Splits the bytes read from an inotify instance into events.
std::vector<RawEvent> parse_events(std::span<const std::byte> bytes);

// The event that tells a watch its events were lost (the kernel's queue overflowed).
RawEvent overflow_event();

// Folders left unwatched because the per-user watch limit was reached.
struct WatchLimitReport {
    std::optional<std::uint64_t> limit; // max_user_watches, when readable
    std::uint64_t unwatched_folders = 0;
    std::string first_unwatched;
};

// Whether a folder below the root, named by its path relative to the root,
// is watched, and its contents reported when it appears.
using DescendFilter = std::function<bool(std::string_view relative)>;

// What a tree watch tells its owner, on the thread that handles its events.
struct TreeCallbacks {
    std::function<void(std::string path)> changed; // something happened at this path
    std::function<void()> overflowed;              // events were lost; nothing reported lately can be trusted
};

// Turns inotify events into changed paths and keeps one watch on every
// folder of the tree:
//   - a folder that is created or moved in is watched at once and everything
//     it already holds is reported, so what was written before its watch
//     existed is not missed;
//   - a rename inside the tree reports both paths (the two halves share a
//     cookie); a move out reports the old path and drops its watches; a move
//     in reports the new path and its contents;
//   - folders on another device are not entered.
// Not thread-safe: one thread sets it up and handles its events.
class TreeWatch {
public:
    // `root` is used as given; reported paths are the root joined with names.
    TreeWatch(int inotify, std::string root, DescendFilter descend, TreeCallbacks callbacks);

    // Tests: after this many watches the next fails as the kernel's limit would.
    void set_watch_limit(std::size_t limit) { m_watch_limit = limit; }

    // Watches the root itself, following a link. Fails when it cannot be watched.
    support::Result<void> watch_root();
    // Watches every admitted folder below the root, reporting nothing.
    void watch_below_root();

    void handle(const RawEvent& event, Clock::time_point now);
    // Moves whose arriving half did not follow within a short grace are moves out of the tree.
    void expire_moves(Clock::time_point now);
    std::optional<Clock::time_point> move_deadline() const;

    // Once per tree: the folders the watch limit has left unwatched, if any.
    std::optional<WatchLimitReport> take_limit_report();
    // Tries the folders the limit left unwatched again (watches may have
    // freed up); each that gets its watch is reported as changed, since what
    // happened in it meanwhile was not seen. True when none is left unwatched.
    bool rewatch_unwatched();
    bool has_unwatched() const { return !m_unwatched_paths.empty(); }

    std::size_t watched_folders() const { return m_by_watch.size(); }
    const std::string& root() const { return m_root; }

private:
    struct PendingMove {
        std::uint32_t cookie;
        std::string path;
        bool is_dir;
        Clock::time_point deadline;
    };
    enum class Report { No, Yes };

    std::string_view relative(std::string_view path) const;
    void scan(const std::string& top, Report report);
    void add_watch(const std::string& path);
    void remember(int watch, const std::string& path);
    void forget_watch(int watch);
    void drop_subtree(const std::string& path);
    void move_subtree(const std::string& from, const std::string& to);
    std::vector<std::pair<std::string, int>> take_subtree(const std::string& path);
    void moved_in(std::uint32_t cookie, std::string path, bool is_dir);
    void arrived(const std::string& path);
    void forget_moves() { m_moves.clear(); }

    int m_inotify;
    std::string m_root;
    std::string m_prefix; // the root with one trailing "/"
    DescendFilter m_descend;
    TreeCallbacks m_callbacks;
    dev_t m_device = 0;
    int m_root_watch = -1;
    std::optional<std::size_t> m_watch_limit;

    std::unordered_map<int, std::string> m_by_watch;
    std::map<std::string, int> m_by_path; // ordered, so a subtree is a key range
    std::vector<PendingMove> m_moves;

    std::uint64_t m_unwatched = 0;
    std::string m_first_unwatched;
    std::vector<std::string> m_unwatched_paths;
    bool m_limit_reported = false;
};

} // namespace quillmoor::platform::watch
