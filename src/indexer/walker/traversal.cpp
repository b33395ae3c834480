/*
 * Walks a directory tree with several threads that share one stack of pending folders. Each worker
 * takes a folder, lists it, sends its files to the channel in batches and keeps its subfolders
 * aside until the listing ends, when finish puts them on the stack. The stack and the count of
 * busy workers are guarded by one mutex, and together they tell when the walk is over. The folders
 * found stay with each worker until join gathers them. Between start and join the channel must be
 * drained or closed, since workers block while it is full.
 */
#include "indexer/walker/traversal.hpp"

#include <system_error>

#include <dirent.h>

#include "platform/mounts.hpp"
#include "platform/sys.hpp"
#include "support/utf8.hpp"
#include "support/verify.hpp"

namespace quillmoor::indexer::walker {

namespace sys = platform::sys;

namespace {

// Entries a worker gathers before taking the channel's lock.
constexpr std::size_t SEND_BATCH = 256;
// A huge single folder still shows progress while it is being listed.
constexpr std::size_t ENTRIES_PER_ACTIVITY_MARK = 1000;
// How often an idle worker looks at the stop flag.
constexpr std::chrono::milliseconds IDLE_POLL{50};

std::string join_relative(const std::string& relative, std::string_view name) {
    // The root has an empty relative path, so top-level names get no leading slash: "" and "src"
    // give "src", then "src" and "a.c" give "src/a.c".
    if (relative.empty()) return std::string(name);
    std::string joined;
    joined.reserve(relative.size() + 1 + name.size());
    joined = relative;
    joined += '/';
    joined += name;
    return joined;
}

// Valid UTF-8 stays as it is; every other byte shows as \xNN, so log lines stay text.
std::string printable(std::string_view path) {
    std::string out;
    for (std::size_t i = 0; i < path.size();) {
        if (std::size_t length = support::utf8::valid_sequence_length(path, i)) {
            out += path.substr(i, length);
            i += length;
        } else {
            out += fmt::format("\\x{:02X}", static_cast<unsigned char>(path[i]));
            ++i;
        }
    }
    return out;
}

// Pipes, sockets and devices: never indexed, so their exact kind does not matter.
constexpr unsigned char OTHER_TYPE = DT_FIFO;

// Maps a stat mode to the type codes of a directory listing, so visit_entry can use one switch
// whichever source the type came from.
unsigned char type_from_mode(mode_t mode) {
    if (S_ISDIR(mode)) return DT_DIR;
    if (S_ISREG(mode)) return DT_REG;
    if (S_ISLNK(mode)) return DT_LNK;
    return OTHER_TYPE;
}

} // namespace

// One worker's state and its decision for each entry it meets.
struct Traversal::Worker {
    Traversal& walk;
    // Touched only by the worker's own thread until join has ended the threads, so it needs no
    // lock.
    std::vector<DirectoryEntry> directories;
    std::vector<FileEntry> batch;
    std::vector<PendingDir> children;

    explicit Worker(Traversal& owner) : walk(owner) {}

    void visit(const PendingDir& dir);
    bool accept_root(const std::string& path, const struct stat& metadata);
    bool list(int fd, const PendingDir& dir);
    // False ends the listing and arises only when the channel's receiver has gone; an entry that
    // is skipped still returns true.
    bool visit_entry(int fd, const PendingDir& dir, sys::RawDirent raw);
    void visit_subdirectory(int fd, std::string_view name, std::string path, std::string relative,
                            std::optional<struct stat> known);
    bool visit_link(int fd, std::string_view name, std::string path);
    bool visit_regular(int fd, std::string_view name, std::string path, std::optional<struct stat> known);
    bool push(FileEntry entry);
    bool flush() { return batch.empty() || walk.m_files.send(batch); }
    bool stopping() const { return walk.m_monitor.stop_requested(); }
};

void Traversal::Worker::visit(const PendingDir& dir) {
    // Runs before the stop check, so a stop requested during the hook keeps the folder from being
    // opened.
    if (walk.m_hook) walk.m_hook(dir.path, walk.m_monitor);
    if (stopping()) return;
    bool is_root = dir.relative.empty();
    // The root itself may be a link, but a folder below it that was replaced by a link since it
    // was listed must not be followed.
    auto fd = sys::open_directory(dir.path, is_root ? sys::Follow::Links : sys::Follow::NoLinks);
    // Reads the metadata from the open descriptor, so it describes the folder about to be listed
    // even if the path has changed. A failed open is carried into the same result, and one branch
    // handles both errors.
    auto metadata = fd ? sys::stat_fd(fd->get()) : sys::Result<struct stat>(std::unexpected(fd.error()));
    if (!metadata) {
        walk.m_skips.unreadable.count([&] {
            return fmt::format("walk: cannot read entry — not indexed: {}",
                               sys::describe_errno(printable(dir.path), metadata.error().errno_code));
        });
        return;
    }
    if (is_root) {
        if (!accept_root(dir.path, *metadata)) return;
        // Set before any child of the root is queued. Other workers obtain those children through
        // the mutex in finish and take_next, so they see this value when they compare devices.
        walk.m_root_device = metadata->st_dev;
    } else if (metadata->st_dev != walk.m_root_device) {
        return; // a mount appeared here after the folder was listed
    }
    list(fd->get(), dir);
}

bool Traversal::Worker::accept_root(const std::string& path, const struct stat& metadata) {
    auto file_system = platform::mounts::file_system_name(metadata.st_dev);
    // A file system whose name cannot be found is walked; only a known pseudo file system is
    // refused.
    if (!file_system || !platform::mounts::is_pseudo_file_system(*file_system)) return true;
    walker_log().warn("walk: {} is on the pseudo file system {} — not walked", path, *file_system);
    return false;
}

bool Traversal::Worker::list(int fd, const PendingDir& dir) {
    sys::DirectoryReader reader(fd);
    std::size_t seen = 0;
    for (;;) {
        if (stopping()) return false;
        auto next = reader.next();
        if (!next) {
            // A read error ends this listing but keeps what was found before it: the loop breaks
            // and the batch is still flushed.
            walk.m_skips.unreadable.count([&] {
                return fmt::format("walk: cannot read entry — not indexed: {}",
                                   sys::describe_errno(printable(dir.path), next.error().errno_code));
            });
            break;
        }
        if (!*next) break;
        if (!visit_entry(fd, dir, **next)) return false;
        // Counts skipped entries too: a folder of 2500 gives marks at 1000 and 2000, and
        // run_worker adds one when the folder is done.
        if (++seen % ENTRIES_PER_ACTIVITY_MARK == 0) walk.m_monitor.note_activity();
    }
    // Flushes after each folder, so a small folder's files do not wait for a full batch.
    return flush();
}

// The per-entry decisions, in order: hidden names, the type, the ignore
// patterns, the name's encoding, then what the type asks for.
bool Traversal::Worker::visit_entry(int fd, const PendingDir& dir, sys::RawDirent raw) {
    const WalkConfig& config = walk.m_config;
    std::string_view name = raw.name;
    if (!config.include_hidden && name.front() == '.') return true;
    std::string path = platform::sys::join_path(dir.path, name);
    unsigned char type = raw.type;
    std::optional<struct stat> known;
    // Some file systems report no type in the listing. The stat leaves links unresolved, so a link
    // is still treated as one, and its result is kept in known to spare a second stat later.
    if (type == DT_UNKNOWN) {
        auto metadata = sys::stat_at(fd, name.data(), sys::Follow::NoLinks);
        if (!metadata) {
            walk.m_skips.unclassified.count(
                [&] { return fmt::format("walk: no file type for {} — not indexed", printable(path)); });
            return true;
        }
        known = *metadata;
        type = type_from_mode(metadata->st_mode);
    }
    std::string relative = join_relative(dir.relative, name);
    // A link counts as a file for the ignore patterns, even when it points to a folder.
    auto kind = type == DT_DIR ? support::ignore::EntryKind::Directory : support::ignore::EntryKind::File;
    if (!config.matcher.empty() && config.matcher.is_excluded(relative, kind)) return true;
    // Comes after the patterns, so an excluded entry with a bad name is not counted as skipped. A
    // folder stopped here is never queued, which leaves out its whole subtree.
    if (!support::utf8::is_valid_utf8(name)) {
        walk.m_skips.invalid_names.count(
            [&] { return fmt::format("walk: name is not valid UTF-8 — not indexed: {}", printable(path)); });
        return true;
    }
    switch (type) {
    case DT_DIR: visit_subdirectory(fd, name, std::move(path), std::move(relative), known); return true;
    case DT_LNK: return visit_link(fd, name, std::move(path));
    case DT_REG: return visit_regular(fd, name, std::move(path), known);
    default: return true; // pipes, sockets and devices are not indexed
    }
}

void Traversal::Worker::visit_subdirectory(int fd, std::string_view name, std::string path, std::string relative,
                                           std::optional<struct stat> known) {
    auto metadata = known ? sys::Result<struct stat>(*known) : sys::stat_at(fd, name.data(), sys::Follow::NoLinks);
    if (!metadata) {
        if (has_bundle_extension(name)) return; // an unreadable bundle is dropped quietly
        walk.m_skips.unreadable.count([&] {
            return fmt::format("walk: cannot read entry — not indexed: {}",
                               sys::describe_errno(printable(path), metadata.error().errno_code));
        });
        return;
    }
    // This check and the device check come before the bundle test, so a bundle on another volume
    // is left out as well.
    if (volume_boundary::crosses_volume_boundary_with(walk.m_config.root, path, *walk.m_config.containers)) return;
    if (metadata->st_dev != walk.m_root_device) return; // another device: never crossed
    if (has_bundle_extension(name)) {
        // A bundle becomes a single entry and is not queued, so nothing inside it is listed.
        push(build_bundle_entry(std::move(path), *metadata));
        return;
    }
    // Copies the path, because the next line moves it away; the two lines cannot be swapped.
    directories.push_back(DirectoryEntry{std::string(name), path});
    children.push_back(PendingDir{std::move(path), std::move(relative)});
}

// A link to a folder is kept as a folder of its own, as the watcher records
// it when it appears, but never walked into: following links could loop or
// list one tree twice.
bool Traversal::Worker::visit_link(int fd, std::string_view name, std::string path) {
    // Asks for the target's metadata, so the entry carries the link's path with the target's size
    // and time.
    auto target = sys::stat_at(fd, name.data(), sys::Follow::Links);
    if (!target) return true; // broken or looping
    if (S_ISDIR(target->st_mode) && !has_bundle_extension(name)) {
        directories.push_back(DirectoryEntry{std::string(name), std::move(path)});
        return true;
    }
    // Also drops a link with a bundle extension that points to a folder, since the test above lets
    // it through to here.
    if (!S_ISREG(target->st_mode)) return true;
    return push(build_file_entry(std::move(path), *target));
}

bool Traversal::Worker::visit_regular(int fd, std::string_view name, std::string path,
                                      std::optional<struct stat> known) {
    auto metadata = known ? sys::Result<struct stat>(*known) : sys::stat_at(fd, name.data(), sys::Follow::NoLinks);
    if (!metadata) {
        walk.m_skips.unclassified.count([&] {
            return fmt::format("walk: cannot stat {} — not indexed: {}", printable(path),
                               sys::describe_errno(printable(path), metadata.error().errno_code));
        });
        return true;
    }
    return push(build_file_entry(std::move(path), *metadata));
}

bool Traversal::Worker::push(FileEntry entry) {
    batch.push_back(std::move(entry));
    // The 256th entry triggers the send; with 255 the batch just grows and no lock is taken.
    return batch.size() < SEND_BATCH || flush();
}

Traversal::Traversal(const WalkConfig& config, EntryChannel& files, WalkMonitor& monitor, SkipCounters& skips,
                     DirectoryHook hook)
    : m_config(config), m_files(files), m_monitor(monitor), m_skips(skips), m_hook(std::move(hook)) {}

// The threads work on this object, so they must end before its members go. Joining does not ask
// them to stop, and a worker blocked on a full channel does not see the stop flag: to end early,
// request the stop and close the receiver first.
Traversal::~Traversal() { join(); }

void Traversal::start() {
    m_queue.push_back(PendingDir{m_config.root, ""});
    // All workers are created before the first thread starts, because run_worker indexes this
    // vector and it must not grow meanwhile.
    for (unsigned i = 0; i < m_config.threads; ++i) m_workers.push_back(std::make_unique<Worker>(*this));
    try {
        for (unsigned i = 0; i < m_config.threads; ++i) m_threads.emplace_back([this, i] { run_worker(i); });
    } catch (const std::system_error&) {
        VERIFY(!"a walker thread could not be started"); // the system is out of threads: nothing sensible remains
    }
}

std::vector<DirectoryEntry> Traversal::join() {
    // Must come first: the workers' folder lists may be read only once no thread can still add to
    // them. A second call finds no threads and returns an empty list.
    m_threads.clear(); // jthread joins
    std::vector<DirectoryEntry> all;
    for (auto& worker : m_workers) {
        all.insert(all.end(), std::make_move_iterator(worker->directories.begin()),
                   std::make_move_iterator(worker->directories.end()));
        worker->directories.clear();
    }
    return all;
}

void Traversal::run_worker(std::size_t index) {
    Worker& worker = *m_workers[index];
    while (auto dir = take_next()) {
        worker.visit(*dir);
        m_monitor.note_activity(); // a folder done, readable or not, is progress
        // Needed after every visit, even a failed one, because take_next has counted this worker
        // as busy; without it the idle workers would never see the count reach zero.
        finish(worker.children);
    }
    // A listing cut short by a stop returns without flushing, so a partial batch may remain.
    worker.flush();
    // Comes after the flush, or the receiver could see the channel closed before the last entries.
    // Each worker reports once, so the channel must be built with as many senders as there are
    // threads.
    m_files.sender_done();
}

// Last in, first out: the walk goes deep first, which keeps the queue short.
std::optional<Traversal::PendingDir> Traversal::take_next() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_monitor.stop_requested()) return std::nullopt;
        if (!m_queue.empty()) {
            PendingDir next = std::move(m_queue.back());
            m_queue.pop_back();
            // Raised under the same lock as the removal, so an empty queue with a zero count
            // proves that no folder is left and none can still be added.
            ++m_busy;
            return next;
        }
        // While one worker lists the root, the queue is empty but the count is 1, so the others
        // wait for its children instead of leaving.
        if (m_busy == 0) return std::nullopt;
        m_work_ready.wait_for(lock, IDLE_POLL);
    }
}

void Traversal::finish(std::vector<PendingDir>& children) {
    std::lock_guard lock(m_mutex);
    for (auto& child : children) m_queue.push_back(std::move(child));
    // Lowered only after the children are queued and under the same lock, so no idle worker can
    // mistake the moment between for the end of the walk.
    --m_busy;
    // Wakes everyone for several children or at the end of the walk, when all waiting workers must
    // leave. One child wakes one worker, and none wakes nobody while other folders are queued or
    // being listed.
    if (children.size() > 1 || (m_queue.empty() && m_busy == 0))
        m_work_ready.notify_all();
    else if (children.size() == 1)
        m_work_ready.notify_one();
    // The vector belongs to the worker and is filled again by its next folder, so the moved-from
    // items must go.
    children.clear();
}

} // namespace quillmoor::indexer::walker
