#pragma once

// A local source over a temporary folder, its catalogue, and the two change
// commands, with the oracle the watcher must meet: what a fresh index of the
// same folder writes.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/json.hpp"

#include "commands/command_registry.hpp"
#include "helpers/catalogue.hpp"
#include "helpers/recording_emitter.hpp"
#include "helpers/temp_dir.hpp"
#include "support/runtime.hpp"

namespace quillmoor::testing {

// Writes a file (with `content`), creating its folders.
void put_file(const std::filesystem::path& path, const std::string& content = "x");

// What the catalogue holds for one source, without ids, generations and
// creation times: one line per file row and per folder row, sorted, then the
// stored count.
std::vector<std::string> source_state(const persistence::store::Database& db, std::int64_t source_id);

class ChangeFixture {
public:
    static constexpr std::int64_t SOURCE = 1;

    ChangeFixture();

    persistence::store::Database& db() { return m_catalogue.db(); }
    const std::filesystem::path& root() const { return m_tree.path(); }
    std::string at(const std::string& rel) const { return (m_tree / rel).string(); }
    RecordingEmitter& sink() { return *m_sink; }
    support::Runtime& runtime() { return m_runtime; }
    std::shared_ptr<events::EventEmitter> emitter() const { return m_sink; }

    // Adds another local source row (no files).
    void add_source(std::int64_t id, const std::string& root);
    // Indexes the folder into this catalogue (first index or refresh).
    void index(bool refresh = false);
    // What a fresh first index of the folder as it is now writes.
    std::vector<std::string> fresh_index_state();
    std::vector<std::string> state() { return source_state(db(), SOURCE); }

    void set_ignore_patterns(std::vector<std::string> patterns);

    // The answer as compact JSON text, or "error: <message>".
    std::string call(std::string_view name, const support::json::Json& args);
    std::string batch(const std::vector<support::json::Json>& changes) {
        return call("batch_sync_file_changes", {{"sourceId", SOURCE}, {"changes", support::json::Json(changes)}});
    }

private:
    TempDir m_tree;
    TempCatalogue m_catalogue;
    std::vector<std::string> m_patterns;
    support::Runtime m_runtime{2, 2};
    std::shared_ptr<RecordingEmitter> m_sink = std::make_shared<RecordingEmitter>();
    std::shared_ptr<SharedState> m_state = std::make_shared<SharedState>();
    CommandRegistry m_registry{m_runtime, m_state};
};

} // namespace quillmoor::testing
