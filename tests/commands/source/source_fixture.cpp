/*
 * Supplies the shared ground for tests of the source commands: a gate that stops folder walks at
 * chosen folders, and a fixture that runs commands against a test catalogue and records their
 * events. The fixture hands the gate's hook to the commands through the managed state, so a
 * background walk calls it and blocks while its folder is held. Test and walk threads share the
 * gate's sets under one mutex, and one condition variable signals in both directions. Tests hold a
 * folder before starting the run, wait until the walk arrives, act, then release.
 */
#include "source_fixture.hpp"

#include "cloud/sync/sync_cancellation.hpp"

#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "commands/register_all.hpp"
#include "persistence/sources/sources.hpp"

namespace quillmoor::testing {

namespace fs = std::filesystem;

// Nobody is notified, since a new hold cannot let a waiter go on. The folder must be spelled
// exactly as the walker passes it, because the texts are compared as they are.
void WalkGate::hold(const std::string& folder) {
    std::lock_guard lock(m_mutex);
    m_held.insert(folder);
}

void WalkGate::release(const std::string& folder) {
    std::lock_guard lock(m_mutex);
    m_held.erase(folder);
    m_changed.notify_all();
}

void WalkGate::release_all() {
    std::lock_guard lock(m_mutex);
    m_held.clear();
    m_changed.notify_all();
}

// Copies into a set, so two walks stopped at the same folder appear once here, whereas
// wait_for_waiting counts both.
std::set<std::string> WalkGate::waiting() const {
    std::lock_guard lock(m_mutex);
    return {m_waiting.begin(), m_waiting.end()};
}

// Waits for exactly this count, not for at least this many, and answers false once PATIENCE runs
// out.
bool WalkGate::wait_for_waiting(std::size_t count) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, PATIENCE, [&] { return m_waiting.size() == count; });
}

// Runs on the walking thread. A folder that is not held returns at once without being recorded.
void WalkGate::pass(const std::string& folder) {
    std::unique_lock lock(m_mutex);
    if (!m_held.contains(folder)) return;
    // The iterator is kept so that this call later removes its own entry and not that of another
    // walk at the same folder.
    auto at = m_waiting.insert(folder);
    m_changed.notify_all();
    // There is no time limit here, so a held folder must be released in the end. The wait gives up
    // the mutex, which lets release take it.
    m_changed.wait(lock, [&] { return !m_held.contains(folder); });
    m_waiting.erase(at);
    m_changed.notify_all();
}

// The hook keeps a pointer to this gate, so the gate must outlive each walk that uses it.
indexer::walker::DirectoryHook WalkGate::hook() {
    return [this](const std::string& path, const indexer::walker::WalkMonitor&) { pass(path); };
}

// The condition is tested before the deadline, so it runs at least once, and it is tested again
// after the last sleep. The condition must not block, or the deadline is never looked at.
bool eventually(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + PATIENCE;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

SourceFixture::SourceFixture() {
    state->manage(std::make_shared<persistence::store::Database>(cat.db()));
    // Managed under the interface type, so that the commands find the recording sink when they ask
    // for an emitter.
    state->manage<events::EventEmitter>(sink);
    state->manage(tasks);
    state->manage(watcher);
    state->manage(connectors);
    state->manage(cancellation);
    state->manage(network_runs);
    state->manage(std::make_shared<operations::lock::FileOperationLock>());
    state->manage(std::make_shared<search::orchestrator::SearchOrchestrator>(search));
    state->manage(std::make_shared<commands::source::IndexRunHook>(commands::source::IndexRunHook{gate.hook()}));
    commands::register_all_commands(registry);
}

// Background work must not outlive the catalogue and folders it works on.
SourceFixture::~SourceFixture() {
    // The gate opens first: a walk still held would never end, and the waits below would run to
    // their full time limit.
    gate.release_all();
    auto listed = persistence::sources::get_sources(cat.db());
    if (listed)
        for (const auto& source : *listed) (void)wait_until_idle(source.id);
}

CommandOutput SourceFixture::invoke(std::string_view name, const support::json::Json& args) {
    return invoke_and_wait(registry, name, args);
}

// Gives the answer as JSON text, or the message after "error: ", so a test can compare either
// outcome with one string.
std::string SourceFixture::call(std::string_view name, std::string_view args) {
    auto out = invoke(name, support::json::Json::parse(args));
    return out ? out->dump() : "error: " + out.error();
}

// The extra arguments are the inside of a JSON object: "a":1 becomes {"a":1}, and an empty text
// becomes {}. The path is set afterwards and so wins over one given there.
std::int64_t SourceFixture::add(const fs::path& folder, std::string_view extra_args) {
    auto args = support::json::Json::parse(fmt::format("{{{}}}", extra_args));
    args["path"] = folder.native();
    auto out = invoke("add_local_source", args);
    EXPECT_TRUE(out) << out.error();
    // The command can succeed and still answer with another type than "success". Both cases are
    // recorded as a failure and return 0, and the test goes on.
    if (!out || (*out)["type"] != "success") {
        ADD_FAILURE() << "add refused: " << (out ? out->dump() : out.error());
        return 0;
    }
    return (*out)["source"]["id"].get<std::int64_t>();
}

namespace {

// Events carry the source id under different members, so three names are tried. The number check
// comes before the conversion, which would throw on a text or null.
bool is_of(const RecordingEmitter::Event& e, std::int64_t source_id) {
    const auto& p = e.payload;
    for (const char* key : {"sourceId", "id", "source_id"})
        if (p.contains(key) && p[key].is_number() && p[key].get<std::int64_t>() == source_id) return true;
    return false;
}

bool is_closing(const RecordingEmitter::Event& e) {
    return e.name == "indexing-complete" || (e.name == "indexing-progress" && e.payload["isComplete"] == true);
}

// Shortens an event to one comparable line. Three files found, complete, no error and the archive
// a.zip give "progress 3 done [a.zip]". Events without a form of their own give their name.
std::string line_of(const RecordingEmitter::Event& e) {
    const auto& p = e.payload;
    if (e.name == "indexing-progress") {
        auto line = fmt::format("progress {}", p["filesDiscovered"].get<std::uint64_t>());
        if (p["isComplete"] == true) line += " done";
        if (!p["error"].is_null()) line += " err=" + p["error"].get<std::string>();
        if (!p["currentArchive"].is_null()) line += " [" + p["currentArchive"].get<std::string>() + "]";
        return line;
    }
    if (e.name == "indexing-complete") return fmt::format("complete {}", p["fileCount"].get<std::uint64_t>());
    if (e.name == "source-counts-changed") return fmt::format("counts {}", p["fileCount"].get<std::int64_t>());
    if (e.name == "source-removed") return "removed";
    if (e.name == "source-removal-result") return "removal-result";
    return e.name;
}

} // namespace

// Progress events count only when they close a run, since their number in between depends on
// timing. Earlier events in the sink count too, so a second run needs occurrences of 2.
bool SourceFixture::wait_for_event(std::string_view name, std::int64_t source_id, std::size_t occurrences) {
    return eventually([&] {
        std::size_t seen = 0;
        for (const auto& e : sink->events())
            if (e.name == name && is_of(e, source_id) && (name != "indexing-progress" || is_closing(e))) ++seen;
        return seen >= occurrences;
    });
}

bool SourceFixture::wait_until_idle(std::int64_t source_id) {
    return eventually([&] { return !tasks->any_run_alive(source_id); });
}

std::vector<std::string> SourceFixture::event_lines(std::int64_t source_id) const {
    std::vector<std::string> lines;
    for (const auto& e : sink->events())
        if (is_of(e, source_id)) lines.push_back(line_of(e));
    return lines;
}

// ASSERT_TRUE returns from this method alone; the calling test goes on unless it checks for the
// failure itself.
void SourceFixture::exec(const std::string& sql) {
    auto done = cat.db().with_connection_mut([&](persistence::Connection& c) { return c.execute_batch(sql); });
    ASSERT_TRUE(done) << sql << ": " << done.error().display();
}

// A failed query and an unknown id both give "missing".
std::string SourceFixture::status_of(std::int64_t source_id) {
    auto source = persistence::sources::get_source(cat.db(), source_id);
    if (!source || !*source) return "missing";
    return std::string(models::source::to_str((*source)->sync_status));
}

// Makes empty files named by prefix and number: a count of 2 with prefix "f" gives f0 and f1. The
// folder is created even for a count of 0.
void SourceFixture::write_files(const fs::path& folder, std::size_t count, std::string_view prefix) {
    fs::create_directories(folder);
    for (std::size_t i = 0; i < count; ++i) std::ofstream(folder / fmt::format("{}{}", prefix, i));
}

// Replaces the contents of an existing file, as the stream truncates on opening.
void SourceFixture::touch(const fs::path& file, std::string_view text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// Doubled braces are literal ones in fmt, so 7 gives {"id": 7}.
std::string id_args(std::int64_t id) { return fmt::format(R"({{"id": {}}})", id); }

} // namespace quillmoor::testing
