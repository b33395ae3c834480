/*
 * Drives index_source to its end from a plain test thread and keeps the events it emits. The sink
 * passes an event first to the test's listener, if one is set, and then to the recorder, whose
 * contents event_lines turns into short text. Sink, database, root and patterns live in the
 * harness, so several runs can follow one another and their events add up until clear_events is
 * called.
 */
#include "index_run_harness.hpp"

#include <mutex>

#include <fmt/format.h>

namespace quillmoor::testing {

class RunHarness::Sink final : public events::EventEmitter {
public:
    std::expected<void, std::string> emit(std::string_view name, const nlohmann::ordered_json& payload) override {
        std::function<void(const std::string&, const nlohmann::ordered_json&)> listener;
        {
            // The lock covers just the copy. Calling the listener while holding it would deadlock
            // a listener that calls on_event, and would make emitting threads wait for one
            // another.
            std::lock_guard lock(mutex);
            listener = this->listener;
        }
        // The listener runs before the event is recorded, so event_lines called from inside it
        // does not yet show the event in hand.
        if (listener) listener(std::string(name), payload);
        return recorder.emit(name, payload);
    }
    void clear() { recorder.clear(); }

    RecordingEmitter recorder;
    std::mutex mutex;
    std::function<void(const std::string&, const nlohmann::ordered_json&)> listener;
};

namespace {

// Progress with 1000 files discovered and a null total reads "p:1000/-"; a finished one with 2500
// of 2500 reads "p:2500/2500 done". The payload is const, so operator[] cannot add a missing key:
// the keys read here must be present, with null standing for no value.
std::string line_of(const RecordingEmitter::Event& event) {
    const auto& p = event.payload;
    if (event.name == "indexing-complete") return fmt::format("complete:{}", p["fileCount"].get<std::uint64_t>());
    if (event.name != "indexing-progress") return event.name;
    std::string line = fmt::format("p:{}/{}", p["filesDiscovered"].get<std::uint64_t>(),
                                   p["filesTotal"].is_null() ? "-" : p["filesTotal"].dump());
    if (p["isComplete"].get<bool>()) line += " done";
    if (!p["error"].is_null()) line += " err=" + p["error"].get<std::string>();
    if (!p["currentArchive"].is_null()) line += " [" + p["currentArchive"].get<std::string>() + "]";
    return line;
}

} // namespace

RunHarness::RunHarness(persistence::store::Database db, std::string root)
    : m_db(std::move(db)), m_root(std::move(root)), m_sink(std::make_shared<Sink>()) {}

std::expected<std::uint64_t, std::string> RunHarness::run(indexer::source_sync::IndexMode mode,
                                                          std::function<bool()> cancelled,
                                                          indexer::walker::DirectoryHook hook) {
    // The callbacks are moved in and serve this run alone, while the root and the patterns are
    // copied into the request and stay for the next run.
    indexer::source_sync::IndexServices services{
        m_sink, m_db, &m_runtime.blocking_pool(), std::move(cancelled), std::move(hook), {}, {}};
    indexer::source_sync::IndexRequest request{1, m_root, m_patterns, mode};
    return support::block_on(m_runtime, indexer::source_sync::index_source(std::move(services), std::move(request)));
}

std::vector<std::string> RunHarness::event_lines() const {
    std::vector<std::string> lines;
    for (const auto& event : m_sink->recorder.events()) lines.push_back(line_of(event));
    return lines;
}

void RunHarness::clear_events() { m_sink->clear(); }

void RunHarness::on_event(std::function<void(const std::string&, const nlohmann::ordered_json&)> listener) {
    // An emit that has already copied the old listener may still call it after this returns, so
    // whatever that listener captured has to outlive the run. An empty function turns listening
    // off.
    std::lock_guard lock(m_sink->mutex);
    m_sink->listener = std::move(listener);
}

} // namespace quillmoor::testing
