#pragma once

#include <cstdint>
#include <future>
#include <optional>
#include <string>

#include "commands/command_registry.hpp"
#include "helpers/temp_dir.hpp"
#include "persistence/db/database.hpp"
#include "persistence/listings/listing_sql.hpp"
#include "support/runtime.hpp"

namespace quillmoor::testing {

// A catalogue built in the test for the browsing reads, with the browsing
// commands registered over it. Its read pool holds one connection, so hooks
// a test installs on that connection see every read the commands make.
//
// Source 1 (local, root /r):
//   /r/a.txt 10, /r/.hidden.txt 1 (hidden), /r/App.app 100 (bundle),
//   /r/zip.zip 20 with the member /r/zip.zip/inner.txt 50,
//   /r/Docs/x.pdf 5, /r/Docs/sub/y.pdf 7, /r/Docs/sub/deep/d.md 1,
//   /r/docs/z.txt 3, "/r/Docs 2/w.txt" 11, /r/a_b/q.txt 2, /r/axb/q.txt 4,
//   /r/100%/p.txt 6, /r/back\slash/s.txt 8, /r/.git/config 9,
//   folders for each of these and the empty /r/empty.
// Source 2 (cloud): /top.txt 1, /Photos/p.jpg 2, /Photos/2024/q.jpg 3.
// Source 3 (network): /share.txt 4.
// Source 4 (local, disconnected, root /d): /d/file.txt 5.
class ListingCatalogue {
public:
    ListingCatalogue();

    persistence::store::Database& db() { return *m_db; }
    // Creates or drops the deferred parent-path indexes of files and folders.
    void use_plan(persistence::listings::ListingPlan plan);
    // Runs one command and waits for its answer.
    CommandOutput call(std::string_view command, support::json::Json args);
    // Starts one command; its answer arrives through the future.
    std::future<CommandOutput> start(std::string_view command, support::json::Json args);
    // Runs SQL on the writer.
    void exec(const std::string& sql);
    // Adds a file row (parent path derived) and answers its id.
    std::int64_t add_file(std::int64_t source_id, const std::string& path, std::int64_t size, bool hidden = false,
                          bool bundle = false, std::optional<std::int64_t> archive_id = std::nullopt);
    void add_folder(std::int64_t source_id, const std::string& path);
    // Sets every source's file_count to its rows, as the indexer keeps it.
    void recount();

private:
    TempDir m_dir;
    std::optional<persistence::store::Database> m_db;
    support::Runtime m_runtime{4, 1};
    std::optional<CommandRegistry> m_registry;
};

} // namespace quillmoor::testing
