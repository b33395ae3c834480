#include "platform/watch_tree.hpp"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include "platform/sys.hpp"
#include "platform/sys_files.hpp"
#include "platform/sys_inotify.hpp"
#include "support/log.hpp"

namespace quillmoor::platform::watch {

namespace {

using namespace std::chrono_literals;

// Everything that can change what a catalogue holds about a folder's entries.
// IN_MODIFY keeps a file that is written without ever being closed reported.
constexpr std::uint32_t FOLDER_EVENTS = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                        IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// The two halves of a rename are queued together; a half still alone after
// this is a move across the tree's edge.
constexpr auto MOVE_GRACE = 50ms;

spdlog::logger& watch_log() {
    static auto logger = support::log::get("quillmoor_lib::platform::watch");
    return *logger;
}

unsigned char type_at(int dir, std::string_view name, unsigned char reported) {
    if (reported != DT_UNKNOWN) return reported;
    auto metadata = sys::stat_at(dir, std::string(name).c_str(), sys::Follow::NoLinks);
    if (!metadata) return DT_UNKNOWN;
    return S_ISDIR(metadata->st_mode) ? DT_DIR : DT_REG;
}

} // namespace

std::vector<RawEvent> parse_events(std::span<const std::byte> bytes) {
    std::vector<RawEvent> events;
    std::size_t offset = 0;
    while (offset + sizeof(inotify_event) <= bytes.size()) {
        inotify_event header;
        std::memcpy(&header, bytes.data() + offset, sizeof header);
        const char* name = reinterpret_cast<const char*>(bytes.data() + offset + sizeof header);
        std::size_t name_bytes = std::min<std::size_t>(header.len, bytes.size() - offset - sizeof header);
        events.push_back(RawEvent{header.wd, header.mask, header.cookie, std::string(name, strnlen(name, name_bytes))});
        offset += sizeof header + header.len;
    }
    return events;
}

RawEvent overflow_event() { return RawEvent{-1, IN_Q_OVERFLOW, 0, {}}; }

TreeWatch::TreeWatch(int inotify, std::string root, DescendFilter descend, TreeCallbacks callbacks)
    : m_inotify(inotify), m_root(std::move(root)), m_descend(std::move(descend)), m_callbacks(std::move(callbacks)) {
    m_prefix = m_root.ends_with('/') ? m_root : m_root + "/";
}

support::Result<void> TreeWatch::watch_root() {
    auto metadata = sys::stat_at(AT_FDCWD, m_root.c_str(), sys::Follow::Links);
    if (!metadata) return std::unexpected(metadata.error());
    if (!S_ISDIR(metadata->st_mode))
        return std::unexpected(support::make_error(support::ErrorKind::InvalidInput,
                                                   support::failed_to("watch folder", m_root + ": not a folder")));
    m_device = metadata->st_dev;
    auto watch = sys::inotify_watch(m_inotify, m_root, FOLDER_EVENTS);
    if (!watch) return std::unexpected(watch.error());
    remember(*watch, m_root);
    m_root_watch = *watch;
    return {};
}

void TreeWatch::watch_below_root() { scan(m_root, Report::No); }

std::string_view TreeWatch::relative(std::string_view path) const {
    return path.size() > m_prefix.size() ? path.substr(m_prefix.size()) : std::string_view{};
}

// Lists `top` and every folder below it that may be entered, watching each
// before listing it: an entry created after the listing shows up as an event,
// one created before is in the listing, so nothing falls between. A folder
// the watch limit leaves unwatched is still listed, so what it holds is
// reported and counted.
void TreeWatch::scan(const std::string& top, Report report) {
    std::vector<std::string> pending{top};
    while (!pending.empty()) {
        std::string dir = std::move(pending.back());
        pending.pop_back();
        bool is_root = dir == m_root;
        auto fd = sys::open_directory(dir, is_root ? sys::Follow::Links : sys::Follow::NoLinks);
        if (!fd) continue; // gone again, or unreadable: nothing to list
        if (!is_root) {
            auto metadata = sys::stat_fd(fd->get());
            if (!metadata || metadata->st_dev != m_device) continue; // another device is never entered
            add_watch(dir);
        }
        sys::DirectoryReader reader(fd->get());
        for (;;) {
            auto next = reader.next();
            if (!next || !*next) break;
            std::string path = sys::join_path(dir, (*next)->name);
            if (report == Report::Yes) m_callbacks.changed(path);
            if (type_at(fd->get(), (*next)->name, (*next)->type) == DT_DIR && m_descend(relative(path)))
                pending.push_back(std::move(path));
        }
    }
}

void TreeWatch::add_watch(const std::string& path) {
    auto unwatched = [&] {
        if (m_unwatched++ == 0) m_first_unwatched = path;
        m_unwatched_paths.push_back(path);
    };
    if (m_watch_limit && m_by_watch.size() >= *m_watch_limit) return unwatched();
    auto watch = sys::inotify_watch(m_inotify, path, FOLDER_EVENTS | IN_DONT_FOLLOW);
    if (watch) {
        remember(*watch, path);
    } else if (watch.error().errno_code == ENOSPC) {
        unwatched();
    } else {
        watch_log().debug("watch: {}", watch.error().message); // vanished or unreadable meanwhile
    }
}

// Adding a watch on a folder already watched (after a rename) answers its
// old descriptor, which then names the new path.
void TreeWatch::remember(int watch, const std::string& path) {
    auto known = m_by_watch.find(watch);
    if (known != m_by_watch.end() && known->second != path) {
        auto old = m_by_path.find(known->second);
        if (old != m_by_path.end() && old->second == watch) m_by_path.erase(old);
    }
    m_by_watch[watch] = path;
    m_by_path[path] = watch;
}

void TreeWatch::forget_watch(int watch) {
    auto known = m_by_watch.find(watch);
    if (known == m_by_watch.end()) return;
    auto path = m_by_path.find(known->second);
    if (path != m_by_path.end() && path->second == watch) m_by_path.erase(path);
    m_by_watch.erase(known);
}

// The watches at `path` and below it, taken out of both maps. "a/" sorts
// after "a-b", so the folder itself and its contents are two key ranges.
std::vector<std::pair<std::string, int>> TreeWatch::take_subtree(const std::string& path) {
    std::vector<std::pair<std::string, int>> taken;
    auto take = [&](std::map<std::string, int>::iterator first, std::map<std::string, int>::iterator last) {
        for (auto it = first; it != last; ++it) {
            taken.emplace_back(it->first, it->second);
            m_by_watch.erase(it->second);
        }
        m_by_path.erase(first, last);
    };
    auto exact = m_by_path.find(path);
    if (exact != m_by_path.end()) take(exact, std::next(exact));
    take(m_by_path.lower_bound(path + '/'), m_by_path.lower_bound(path + char('/' + 1)));
    return taken;
}

void TreeWatch::drop_subtree(const std::string& path) {
    for (const auto& [dropped, watch] : take_subtree(path)) sys::inotify_unwatch(m_inotify, watch);
}

void TreeWatch::move_subtree(const std::string& from, const std::string& to) {
    if (!m_descend(relative(to))) {
        drop_subtree(from);
        return;
    }
    for (auto& [path, watch] : take_subtree(from)) remember(watch, to + path.substr(from.size()));
}

void TreeWatch::arrived(const std::string& path) {
    if (m_descend(relative(path))) scan(path, Report::Yes);
}

void TreeWatch::moved_in(std::uint32_t cookie, std::string path, bool is_dir) {
    auto from = std::find_if(m_moves.begin(), m_moves.end(), [&](const auto& move) { return move.cookie == cookie; });
    if (from != m_moves.end()) {
        PendingMove move = std::move(*from);
        m_moves.erase(from);
        m_callbacks.changed(move.path);
        if (move.is_dir) move_subtree(move.path, path);
    }
    m_callbacks.changed(path);
    if (is_dir) arrived(path);
}

void TreeWatch::handle(const RawEvent& event, Clock::time_point now) {
    if (event.mask & IN_Q_OVERFLOW) {
        forget_moves();
        m_callbacks.overflowed();
        return;
    }
    if (event.mask & IN_IGNORED) {
        forget_watch(event.watch);
        return;
    }
    auto dir = m_by_watch.find(event.watch);
    if (dir == m_by_watch.end()) return;
    if (event.name.empty()) {
        // About a watched folder itself: its parent reports it, except for the root.
        if (event.watch == m_root_watch && (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)))
            watch_log().warn("watch: {} was moved or deleted; changes are no longer seen", m_root);
        return;
    }
    std::string path = sys::join_path(dir->second, event.name);
    bool is_dir = (event.mask & IN_ISDIR) != 0;
    if (event.mask & IN_MOVED_FROM) {
        m_moves.push_back(PendingMove{event.cookie, std::move(path), is_dir, now + MOVE_GRACE});
        return;
    }
    if (event.mask & IN_MOVED_TO) {
        moved_in(event.cookie, std::move(path), is_dir);
        return;
    }
    m_callbacks.changed(path);
    if (is_dir && (event.mask & IN_CREATE)) arrived(path);
    if (is_dir && (event.mask & IN_DELETE)) drop_subtree(path);
}

void TreeWatch::expire_moves(Clock::time_point now) {
    std::erase_if(m_moves, [&](const PendingMove& move) {
        if (move.deadline > now) return false;
        m_callbacks.changed(move.path);
        if (move.is_dir) drop_subtree(move.path);
        return true;
    });
}

std::optional<Clock::time_point> TreeWatch::move_deadline() const {
    std::optional<Clock::time_point> earliest;
    for (const auto& move : m_moves)
        if (!earliest || move.deadline < *earliest) earliest = move.deadline;
    return earliest;
}

bool TreeWatch::rewatch_unwatched() {
    auto waiting = std::move(m_unwatched_paths);
    m_unwatched_paths.clear();
    for (std::size_t i = 0; i < waiting.size(); ++i) {
        const auto& path = waiting[i];
        auto st = sys::file_status(path, sys::Follow::NoLinks);
        if (!st || !S_ISDIR(st->st_mode) || st->st_dev != m_device) continue; // gone meanwhile
        std::size_t before = m_unwatched_paths.size();
        add_watch(path);
        if (m_unwatched_paths.size() == before) {
            m_callbacks.changed(path);
            continue;
        }
        // Still at the limit: the rest waits for the next try.
        m_unwatched_paths.insert(m_unwatched_paths.end(), std::next(waiting.begin(), static_cast<long>(i) + 1),
                                 waiting.end());
        break;
    }
    m_unwatched = m_unwatched_paths.size();
    return m_unwatched_paths.empty();
}

std::optional<WatchLimitReport> TreeWatch::take_limit_report() {
    if (m_unwatched == 0 || m_limit_reported) return std::nullopt;
    m_limit_reported = true;
    return WatchLimitReport{sys::max_user_watches(), m_unwatched, m_first_unwatched};
}

} // namespace quillmoor::platform::watch
