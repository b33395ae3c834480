#include "platform/folder_watch.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/sys.hpp"
#include "platform/sys_inotify.hpp"
#include "support/log.hpp"
#include "support/verify.hpp"

namespace quillmoor::platform::watch {

namespace {

// Large enough that a burst is read in few calls; inotify never splits an event.
constexpr std::size_t EVENT_BUFFER_BYTES = 256 * 1024;
// Reads per wake-up at most before the loop looks at its deadlines again, so
// an endless stream of events cannot hold a due batch back.
constexpr int MAX_READS_PER_WAKE = 64;

spdlog::logger& watch_log() {
    static auto logger = support::log::get("quillmoor_lib::platform::watch");
    return *logger;
}

std::optional<Clock::time_point> earliest(std::optional<Clock::time_point> a, std::optional<Clock::time_point> b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

} // namespace

struct FolderWatch::State {
    sys::Fd inotify;
    sys::Fd wake;
    FolderWatchHandlers handlers;
    Debouncer debouncer;
    std::optional<TreeWatch> tree;
    std::chrono::milliseconds rewatch_interval;
    std::optional<Clock::time_point> rewatch_at;
    std::atomic<bool> stopping{false};
    std::atomic<bool> overflow_asked{false};
    std::atomic<bool> hand_over{false};
    std::thread thread;

    mutable std::mutex ready_mutex;
    mutable std::condition_variable ready_changed;
    bool ready = false;
    std::size_t watched = 0;

    State(sys::Fd inotify_fd, sys::Fd wake_fd, FolderWatchHandlers watch_handlers, DebounceTiming timing)
        : inotify(std::move(inotify_fd)), wake(std::move(wake_fd)), handlers(std::move(watch_handlers)),
          debouncer(timing) {}

    void run();
    void mark_ready();
    void wait_for_events();
    void read_events();
    void deliver_pending();
    void report_limit();
    void rewatch_if_due(Clock::time_point now);
    void overflowed();
};

void FolderWatch::State::run() {
    tree->watch_below_root();
    mark_ready();
    report_limit();
    while (!stopping) {
        wait_for_events();
        if (stopping) break;
        auto now = Clock::now();
        tree->expire_moves(now);
        report_limit();
        rewatch_if_due(now);
        while (debouncer.due(now)) handlers.batch(debouncer.take());
    }
    if (hand_over) deliver_pending();
}

// A watch replaced by a new one of the same folder hands over what it has
// seen and not yet delivered (the queued events, the paths still gathering,
// the renames whose other half never came), so a rewatch loses no change.
void FolderWatch::State::deliver_pending() {
    read_events();
    tree->expire_moves(Clock::time_point::max());
    while (!debouncer.empty()) handlers.batch(debouncer.take());
}

void FolderWatch::State::mark_ready() {
    std::lock_guard lock(ready_mutex);
    ready = true;
    watched = tree->watched_folders();
    ready_changed.notify_all();
}

// Sleeps until events arrive, the watch is woken, or the next deadline (a
// batch falling due, a rename half expiring) comes.
void FolderWatch::State::wait_for_events() {
    std::optional<std::chrono::milliseconds> timeout;
    if (auto deadline = earliest(earliest(debouncer.deadline(), tree->move_deadline()), rewatch_at))
        timeout = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
    auto readable = sys::wait_readable(inotify.get(), wake.get(), timeout);
    VERIFY(readable); // poll on two descriptors we own fails only on a broken program
    if (readable->second) {
        sys::drain_event_fd(wake.get());
        if (overflow_asked.exchange(false)) tree->handle(overflow_event(), Clock::now());
    }
    if (readable->first) read_events();
}

void FolderWatch::State::read_events() {
    static thread_local std::vector<std::byte> buffer(EVENT_BUFFER_BYTES);
    for (int reads = 0; reads < MAX_READS_PER_WAKE; ++reads) {
        auto got = sys::read_ready(inotify.get(), buffer);
        if (!got) {
            watch_log().error("watch of {}: {}", tree->root(), got.error().message);
            return;
        }
        if (*got == 0) return;
        for (const auto& event : parse_events(std::span(buffer).first(*got))) tree->handle(event, Clock::now());
        if (debouncer.due(Clock::now())) return; // a full batch goes out while the burst goes on
    }
}

void FolderWatch::State::report_limit() {
    if (auto report = tree->take_limit_report(); report && handlers.watch_limit) handlers.watch_limit(*report);
    if (tree->has_unwatched() && !rewatch_at) rewatch_at = Clock::now() + rewatch_interval;
}

// Watches freed by other programs (or other watches of ours that ended) are
// taken up by the folders that went without.
void FolderWatch::State::rewatch_if_due(Clock::time_point now) {
    if (!rewatch_at || now < *rewatch_at) return;
    rewatch_at.reset();
    if (!tree->rewatch_unwatched()) {
        rewatch_at = now + rewatch_interval;
        return;
    }
    watch_log().info("watch of {}: every folder is watched again", tree->root());
    if (handlers.watch_limit_cleared) handlers.watch_limit_cleared();
}

void FolderWatch::State::overflowed() {
    debouncer.clear();
    if (handlers.overflow) handlers.overflow();
}

support::Result<std::unique_ptr<FolderWatch>> FolderWatch::start(std::string root, FolderWatchOptions options,
                                                                 FolderWatchHandlers handlers) {
    auto inotify = TRY(sys::inotify_open());
    auto wake = TRY(sys::event_fd());
    auto state = std::make_shared<State>(std::move(inotify), std::move(wake), std::move(handlers), options.timing);
    state->rewatch_interval = options.rewatch_interval;
    State* raw = state.get();
    TreeCallbacks callbacks{
        [raw](std::string path) { raw->debouncer.add(std::move(path), Clock::now()); },
        [raw] { raw->overflowed(); },
    };
    state->tree.emplace(state->inotify.get(), std::move(root), std::move(options.descend), std::move(callbacks));
    if (options.watch_limit) state->tree->set_watch_limit(*options.watch_limit);
    TRY(state->tree->watch_root());
    try {
        state->thread = std::thread([state] { state->run(); });
    } catch (const std::system_error&) {
        VERIFY(!"a folder watch thread could not be started"); // out of threads: nothing sensible remains
    }
    return std::unique_ptr<FolderWatch>(new FolderWatch(std::move(state)));
}

FolderWatch::FolderWatch(std::shared_ptr<State> state) : m_state(std::move(state)) {}

// A handler may end its own watch (by replacing it); its thread then
// finishes on its own, keeping the state alive until it does.
FolderWatch::~FolderWatch() {
    m_state->stopping = true;
    sys::signal_event_fd(m_state->wake.get());
    if (m_state->thread.get_id() == std::this_thread::get_id())
        m_state->thread.detach();
    else
        m_state->thread.join();
}

bool FolderWatch::wait_ready(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_state->ready_mutex);
    return m_state->ready_changed.wait_for(lock, timeout, [&] { return m_state->ready; });
}

std::size_t FolderWatch::watched_folders() const {
    std::lock_guard lock(m_state->ready_mutex);
    return m_state->watched;
}

void FolderWatch::hand_over_on_stop() { m_state->hand_over = true; }

void FolderWatch::inject_overflow() {
    m_state->overflow_asked = true;
    sys::signal_event_fd(m_state->wake.get());
}

} // namespace quillmoor::platform::watch
