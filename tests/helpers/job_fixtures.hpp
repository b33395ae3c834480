#pragma once

// Catalogues and event checks shared by the background-job tests.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "helpers/recording_emitter.hpp"
#include "helpers/temp_dir.hpp"
#include "maintenance/reclaim_gates.hpp"
#include "persistence/db/database.hpp"

namespace quillmoor::testing::jobs {

using persistence::store::Database;

// Whether generated file rows carry their parent path or leave it NULL, as
// rows written before the column existed do.
enum class ParentPaths { Written, Missing };

// Adds local source `id` with `rows` files rows below /src{id}/d{i % 500}/
// and a stored count to match, in one transaction.
void add_source_with_files(const Database& db, std::int64_t id, std::int64_t rows,
                           ParentPaths parents = ParentPaths::Written);

// Adds `count` folders rows to source `id`, with parent_path NULL.
void add_folders(const Database& db, std::int64_t id, std::int64_t count);

// Runs SQL on the writer, failing the test when it fails.
void exec(const Database& db, const std::string& sql);
// Column 0 of the first row on the writer (it sees every commit at once).
std::int64_t query_int(const Database& db, const std::string& sql);
std::string query_text(const Database& db, const std::string& sql);
bool index_exists(const Database& db, const char* name);
// The count invariant holds for every source.
bool counts_exact(const Database& db);

// Writes a catalogue file whose free list holds at least `free_bytes` in
// auto-vacuum `mode` (None stays None after Database::open, as on an older
// file), then opens it as the application does.
Database open_with_free_pages(const std::filesystem::path& file, persistence::store::AutoVacuumMode mode,
                              std::uint64_t free_bytes);

// Events with their progress events left out, each written "name phase" for
// phase events and "name" otherwise. Checks on the way that every progress
// event lies between the start and the end of its own phase.
std::vector<std::string> shape_of(const std::vector<RecordingEmitter::Event>& events);

// Polls until `done` holds; false after a generous deadline (a hung job).
bool wait_until(const std::function<bool()>& done, std::chrono::seconds deadline = std::chrono::seconds(60));

// A tmpfs of `size_bytes` mounted on a fresh folder, unmounted when dropped.
// mounted() is false where mounting is not permitted.
class TmpfsMount {
public:
    explicit TmpfsMount(std::uint64_t size_bytes);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;
    bool mounted() const { return m_mounted; }
    const std::filesystem::path& path() const { return m_dir.path(); }

private:
    TempDir m_dir;
    bool m_mounted = false;
};

} // namespace quillmoor::testing::jobs
