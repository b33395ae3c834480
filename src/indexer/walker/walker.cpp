/*
 * Runs one parallel walk from start to finish on the calling thread. Traversal workers send file
 * entries into a channel, while a Collector drains it, cuts the entries into chunks and passes
 * them to the handler. When collecting ends early, the workers are told to stop and the receiving
 * end is closed. On either path the workers are joined before the skip counters are read and the
 * outcome is built. The monitor is shared by both sides and carries progress and the stop request.
 */
#include "indexer/walker/walker.hpp"

#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include "indexer/walker/entry_channel.hpp"
#include "indexer/walker/skip_log.hpp"

namespace quillmoor::indexer::walker {

namespace {

using Clock = std::chrono::steady_clock;

// How long the collecting thread waits for entries before it looks at the
// cancellation check again, so a cancel is seen even while nothing arrives.
constexpr std::chrono::milliseconds COLLECT_POLL{100};
constexpr unsigned MAX_WALKER_THREADS = 12;

// hardware_concurrency() may return 0 when the count is unknown; the walk then runs with one
// worker.
unsigned walker_threads() {
    unsigned available = std::thread::hardware_concurrency();
    return available == 0 ? 1 : std::min(available, MAX_WALKER_THREADS);
}

// The collecting side: gathers entries into chunks and hands them over.
class Collector {
public:
    Collector(const ChunkHandler& handler, const CancelCheck& cancelled, WalkMonitor& monitor, std::size_t chunk_size)
        : m_handler(handler), m_cancelled(cancelled), m_monitor(monitor), m_chunk_size(chunk_size) {
        m_chunk.reserve(chunk_size);
    }

    // Receives until the channel closes; false when the walk was stopped early
    // (cancelled, stopped through the monitor, or the handler failed).
    bool run(EntryChannel& files);

    std::uint64_t delivered() const { return m_delivered; }
    const std::optional<std::string>& error() const { return m_error; }

private:
    // An empty CancelCheck means the walk cannot be cancelled that way, so it is tested before it
    // is called.
    bool stop_asked() const { return m_monitor.stop_requested() || (m_cancelled && m_cancelled()); }
    bool take(std::vector<FileEntry>& incoming);
    bool hand_over();

    // The handler, the check and the monitor are held by reference and must outlive the collector.
    const ChunkHandler& m_handler;
    const CancelCheck& m_cancelled;
    WalkMonitor& m_monitor;
    std::size_t m_chunk_size;
    std::vector<FileEntry> m_chunk;
    std::uint64_t m_delivered = 0;
    std::optional<std::string> m_error;
};

bool Collector::run(EntryChannel& files) {
    std::vector<FileEntry> incoming;
    for (;;) {
        auto status = files.receive(incoming, COLLECT_POLL);
        if (status == EntryChannel::Receive::Closed) break;
        // With entries arriving, take() does the asking; this covers the quiet stretches.
        if (status == EntryChannel::Receive::TimedOut && stop_asked()) return false;
        if (!take(incoming)) return false;
    }
    // The channel is closed, so what is left is the last, shorter chunk. With 2500 entries and a
    // chunk size of 1000 it holds 500; with 2000 it is empty and the handler is not called again.
    return m_chunk.empty() || hand_over();
}

// The cancellation check runs once per entry, before the entry joins the chunk.
bool Collector::take(std::vector<FileEntry>& incoming) {
    // A false return leaves the rest of `incoming` and any partly filled chunk undelivered.
    for (auto& entry : incoming) {
        if (stop_asked()) return false;
        m_chunk.push_back(std::move(entry));
        if (m_chunk.size() == m_chunk_size && !hand_over()) return false;
    }
    incoming.clear();
    return true;
}

// Gives the chunk away and starts a new one. The size is read first because the exchange empties
// m_chunk, and it is added only after the handler succeeds, so a refused chunk never counts as
// delivered.
bool Collector::hand_over() {
    std::size_t count = m_chunk.size();
    auto handled = m_handler(std::exchange(m_chunk, {}));
    // The exchange left a vector without the old buffer, so the room is reserved again.
    m_chunk.reserve(m_chunk_size);
    if (!handled) {
        m_error = handled.error();
        return false;
    }
    m_delivered += count;
    m_monitor.note_activity();
    return true;
}

// Unreadable and unclassified entries share one warning because both can leave files out of the
// index; names that are not UTF-8 get their own.
void log_closing(const std::string& root, const WalkOutcome& outcome, std::chrono::nanoseconds elapsed) {
    auto& log = walker_log();
    log.info("walk_chunked: {} files, {} directories processed in {}", outcome.files_delivered,
             outcome.directories.size(), format_elapsed(elapsed));
    const WalkSkips& skips = outcome.skips;
    if (skips.unreadable > 0 || skips.unclassified > 0)
        log.warn("walk_chunked: index of {} is INCOMPLETE — {} unreadable ({} entries skipped, {} unclassified). "
                 "Files under unreadable directories were not indexed.",
                 root, skips.unreadable + skips.unclassified, skips.unreadable, skips.unclassified);
    if (skips.invalid_names > 0)
        log.warn("walk_chunked: {} entries under {} were not indexed because their names are not valid UTF-8",
                 skips.invalid_names, root);
}

} // namespace

DirectoryWalker::DirectoryWalker(std::vector<std::string> patterns, bool include_hidden)
    : m_patterns(std::move(patterns)),
      m_volume_containers(
          std::make_shared<const std::vector<volume_boundary::VolumeContainer>>(volume_boundary::default_containers())),
      m_include_hidden(include_hidden) {}

WalkConfig DirectoryWalker::create_builder(const std::string& root) const {
    WalkConfig config;
    // An empty root stays empty (and fails to open) rather than becoming "/".
    config.root = root.empty() ? root : volume_boundary::normalize(root);
    config.matcher = support::ignore::IgnoreMatcher::from_lines(m_patterns);
    config.include_hidden = m_include_hidden;
    config.containers = m_volume_containers;
    config.threads = walker_threads();
    return config;
}

std::expected<WalkOutcome, std::string> DirectoryWalker::walk_chunked(const std::string& root, std::size_t chunk_size,
                                                                      const ChunkHandler& handler,
                                                                      const CancelCheck& cancelled,
                                                                      std::shared_ptr<WalkMonitor> monitor) {
    if (!monitor) monitor = std::make_shared<WalkMonitor>();
    // A size of 0 is raised to 1, which also keeps the channel's size argument above zero.
    chunk_size = std::max<std::size_t>(chunk_size, 1);
    auto started = Clock::now();
    walker_log().info("walk_chunked: starting parallel walk of {}", root);

    WalkConfig config = create_builder(root);
    // The traversal refers to config, files and skips, so they are declared before it and
    // destroyed after it.
    EntryChannel files(2 * chunk_size, config.threads);
    SkipCounters skips;
    Traversal traversal(config, files, *monitor, skips, m_hook);
    traversal.start();

    Collector collector(handler, cancelled, *monitor, chunk_size);
    if (!collector.run(files)) {
        // Stop the workers and unblock any waiting on a full channel before joining them.
        monitor->request_stop();
        // The stop request alone would not wake a worker blocked on sending, and join() would then
        // wait for it.
        files.close_receiver();
    }
    // Joining first means no worker is still adding to the skip counters when snapshot() reads
    // them.
    auto directories = traversal.join();
    auto elapsed = Clock::now() - started;

    // Only a failed handler sets an error. A cancelled walk has none and goes on to return the
    // outcome so far.
    if (collector.error()) {
        walker_log().error("walk_chunked: failed after {}: {}", format_elapsed(elapsed), *collector.error());
        return std::unexpected(*collector.error());
    }
    WalkOutcome outcome{std::move(directories), collector.delivered(), skips.snapshot()};
    log_closing(root, outcome, elapsed);
    return outcome;
}

// Picks the largest unit that gives at least 1, before rounding: 1500 ns becomes "1.50µs", and
// anything below 1000 stays in ns.
std::string format_elapsed(std::chrono::nanoseconds elapsed) {
    auto ns = static_cast<double>(elapsed.count());
    if (ns >= 1e9) return fmt::format("{:.2f}s", ns / 1e9);
    if (ns >= 1e6) return fmt::format("{:.2f}ms", ns / 1e6);
    if (ns >= 1e3) return fmt::format("{:.2f}µs", ns / 1e3);
    return fmt::format("{:.2f}ns", ns);
}

} // namespace quillmoor::indexer::walker
