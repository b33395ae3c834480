#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/command_registry.hpp"
#include "helpers/catalogue.hpp"
#include "helpers/fs_fixtures.hpp"
#include "helpers/recording_emitter.hpp"
#include "operations/lock.hpp"
#include "support/runtime.hpp"

namespace quillmoor::testing {

// Records events and lets a test act when one arrives (on the sender's thread).
class HookedEmitter final : public events::EventEmitter {
public:
    std::expected<void, std::string> emit(std::string_view name, const nlohmann::ordered_json& payload) override;
    std::function<void(std::string_view, const nlohmann::ordered_json&)> hook;
    RecordingEmitter recorded;
};

// The file operation commands over a catalogue with one local source, its
// root a fresh folder on disk (the Trash needs a disk).
class OperationFixture : public ::testing::Test {
protected:
    OperationFixture();

    support::Runtime runtime{2, 2};
    std::shared_ptr<SharedState> state = std::make_shared<SharedState>();
    CommandRegistry registry{runtime, state};
    std::shared_ptr<HookedEmitter> emitter = std::make_shared<HookedEmitter>();
    std::shared_ptr<operations::lock::FileOperationLock> lock = std::make_shared<operations::lock::FileOperationLock>();
    TempCatalogue catalogue;
    TempDir disk;
    std::string root;
    std::int64_t source_id = 0;

    persistence::store::Database& db() { return catalogue.db(); }
    std::string path(const std::string& rel) const { return root + "/" + rel; }

    // Adds a local source rooted at `dir` (created) and gives its id.
    std::int64_t add_source(const std::string& name, const std::string& dir);
    // Writes a file below the root and catalogues it; gives its row id.
    std::int64_t add_file(const std::string& rel, const std::string& content = "x");
    // Runs a command and expects an answer (not a plain error).
    nlohmann::ordered_json call(const std::string& name, const support::json::Json& args);
    CommandOutput call_raw(const std::string& name, const support::json::Json& args);

    // Catalogued file paths of a source, sorted; the files on disk below a folder.
    std::vector<std::string> catalogue_paths(std::int64_t source);
    std::vector<std::string> disk_files(const std::string& folder);
    std::int64_t stored_count(std::int64_t source);
    std::optional<std::int64_t> id_at(const std::string& file_path);
    // Checks rows, counts and disk agree for the main source.
    void expect_catalogue_matches_disk();
    std::vector<std::string> progress_statuses();
};

} // namespace quillmoor::testing
