#pragma once

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "helpers/recording_emitter.hpp"
#include "indexer/source_sync/index_run.hpp"
#include "support/runtime.hpp"

namespace quillmoor::testing {

// Runs index runs of source 1 at `root` into `db` on a runtime of its own,
// recording their events.
class RunHarness {
public:
    RunHarness(persistence::store::Database db, std::string root);

    std::expected<std::uint64_t, std::string> run(indexer::source_sync::IndexMode mode,
                                                  std::function<bool()> cancelled = {},
                                                  indexer::walker::DirectoryHook hook = {});

    // The recorded events, one line each: "p:{discovered}/{total}[ done][ err={}][ [{archive}]]"
    // for progress, "complete:{fileCount}" for completion.
    std::vector<std::string> event_lines() const;
    void clear_events();
    void set_ignore_patterns(std::vector<std::string> patterns) { m_patterns = std::move(patterns); }
    // Called with each event as it is emitted (from any thread).
    void on_event(std::function<void(const std::string&, const nlohmann::ordered_json&)> listener);

private:
    class Sink;
    persistence::store::Database m_db;
    std::string m_root;
    std::vector<std::string> m_patterns;
    support::Runtime m_runtime{2, 2};
    std::shared_ptr<Sink> m_sink;
};

} // namespace quillmoor::testing
