/*
 * Builds a small catalogue with awkward paths and runs listing commands against it. The
 * constructor opens the database, registers the commands and then fills in sources, files and
 * folders through the same add_file(), add_folder() and exec() that tests can call later. Stored
 * file counts are set in one go by recount() after the rows are in. Tests choose between indexed
 * and unindexed listings with use_plan(), then use call() to wait for an answer or start() to get
 * a future.
 */
#include "helpers/listing_fixture.hpp"

#include <stdexcept>

#include <fmt/format.h>

#include "commands/file.hpp"
#include "commands/scope.hpp"
#include "persistence/schema/index_names.hpp"

namespace quillmoor::testing {

namespace {

using persistence::Connection;
using persistence::DbResult;

// Throws with `what` in front when a database step fails, and otherwise hands out the value, if
// the result has one.
template <class T> T must(DbResult<T> result, const char* what) {
    if (!result) throw std::runtime_error(fmt::format("{}: {}", what, result.error().display()));
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

std::string parent_of(const std::string& path) {
    auto slash = path.rfind('/');
    // "/r/Docs/x.pdf" gives "/r/Docs". "/top.txt" gives "/", because its only slash is the root
    // itself, and so does a path with no slash.
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Without a slash, rfind returns npos and adding 1 wraps to 0, so the whole string is the name.
std::string name_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::optional<std::string> extension_of(const std::string& name) {
    auto dot = name.rfind('.');
    // A leading dot marks a hidden name, not an extension: ".git" has none, while ".hidden.txt"
    // gives "txt".
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

// The ids are fixed because the tree builders below refer to them: 1 holds the main tree, 2 and 3
// are remote, and 4 is a disconnected local source.
void add_sources(ListingCatalogue& c) {
    c.exec("INSERT INTO sources (id, type, name, path, created_at) VALUES (1, 'local', 'Library', '/r', 1)");
    c.exec("INSERT INTO sources (id, type, name, provider, account_id, created_at) "
           "VALUES (2, 'cloud', 'Drive', 'dropbox', 'acct', 1)");
    c.exec("INSERT INTO sources (id, type, name, provider, account_id, path, created_at) "
           "VALUES (3, 'network', 'Share', 'webdav', 'dav', 'https://dav.example', 1)");
    c.exec("INSERT INTO sources (id, type, name, path, sync_status, created_at) "
           "VALUES (4, 'local', 'Gone', '/d', 'disconnected', 1)");
}

void add_local_tree(ListingCatalogue& c) {
    c.add_file(1, "/r/a.txt", 10);
    c.add_file(1, "/r/.hidden.txt", 1, true);
    c.add_file(1, "/r/App.app", 100, false, true);
    // The archive goes in first because its row id links the inner file to it. That file's
    // parent_path is "/r/zip.zip", so the archive acts as a folder.
    auto zip = c.add_file(1, "/r/zip.zip", 20);
    c.add_file(1, "/r/zip.zip/inner.txt", 50, false, false, zip);
    // The names are chosen to trip up loose path matching. Docs and docs differ only in case,
    // "Docs 2" shares a prefix with Docs, and `_` and `%` are LIKE wildcards, so an unescaped
    // "a_b" would also match "axb". The backslash is a common escape character in such patterns.
    for (auto [path, size] : {std::pair<const char*, int>{"/r/Docs/x.pdf", 5},
                              {"/r/Docs/sub/y.pdf", 7},
                              {"/r/Docs/sub/deep/d.md", 1},
                              {"/r/docs/z.txt", 3},
                              {"/r/Docs 2/w.txt", 11},
                              {"/r/a_b/q.txt", 2},
                              {"/r/axb/q.txt", 4},
                              {"/r/100%/p.txt", 6},
                              {"/r/back\\slash/s.txt", 8},
                              {"/r/.git/config", 9}})
        c.add_file(1, path, size);
    // Folder rows are separate from file rows, so "/r/empty" exists without any file below it. The
    // root "/r" has no folder row.
    for (const char* folder : {"/r/Docs", "/r/Docs/sub", "/r/Docs/sub/deep", "/r/docs", "/r/Docs 2", "/r/a_b", "/r/axb",
                               "/r/100%", "/r/back\\slash", "/r/.git", "/r/empty"})
        c.add_folder(1, folder);
}

void add_remote_trees(ListingCatalogue& c) {
    // This file sits directly under the root, so its parent_path is "/".
    c.add_file(2, "/top.txt", 1);
    c.add_file(2, "/Photos/p.jpg", 2);
    c.add_file(2, "/Photos/2024/q.jpg", 3);
    c.add_folder(2, "/Photos");
    c.add_folder(2, "/Photos/2024");
    c.add_file(3, "/share.txt", 4);
    c.add_file(4, "/d/file.txt", 5);
}

} // namespace

ListingCatalogue::ListingCatalogue() {
    persistence::PoolSettings pool;
    // With a single pooled connection, the schema refresh in use_plan() reaches the same
    // connection that later reads use.
    pool.max_size = 1;
    pool.min_idle = 1;
    m_db.emplace(must(persistence::store::Database::open(m_dir / "quillmoor.db", pool), "open catalogue"));
    auto state = std::make_shared<SharedState>();
    state->manage(std::make_shared<persistence::store::Database>(*m_db));
    m_registry.emplace(m_runtime, state);
    // Commands have to be registered before call() or start() can find them by name.
    commands::register_file_commands(*m_registry);
    commands::register_scope_commands(*m_registry);
    add_sources(*this);
    add_local_tree(*this);
    add_remote_trees(*this);
    recount();
}

// Switches plans by creating or dropping the two indexes on source, parent and name. IF EXISTS
// lets a test ask for the unindexed plan when they are already gone.
void ListingCatalogue::use_plan(persistence::listings::ListingPlan plan) {
    namespace names = persistence::index_names;
    if (plan == persistence::listings::ListingPlan::Indexed) {
        exec(names::CREATE_FILES_SOURCE_PARENT_NAME);
        exec(names::CREATE_FOLDERS_SOURCE_PARENT_NAME);
    } else {
        exec(fmt::format("DROP INDEX IF EXISTS {}", names::FILES_SOURCE_PARENT_NAME));
        exec(fmt::format("DROP INDEX IF EXISTS {}", names::FOLDERS_SOURCE_PARENT_NAME));
    }
    // The read connection picks up the new schema now, as it would long before
    // a pane's read: a statement re-prepared for a schema change starts afresh
    // and would drop an interrupt that a test sends into its first run.
    must(m_db->with_connection([](Connection& c) { return c.execute_batch("SELECT COUNT(*) FROM sqlite_master"); }),
         "refresh schema");
}

CommandOutput ListingCatalogue::call(std::string_view command, support::json::Json args) {
    return invoke_and_wait(*m_registry, command, std::move(args));
}

std::future<CommandOutput> ListingCatalogue::start(std::string_view command, support::json::Json args) {
    // The promise is shared with the callback because the answer may arrive after this function
    // has returned.
    auto answer = std::make_shared<std::promise<CommandOutput>>();
    auto future = answer->get_future();
    if (!m_registry->invoke(command, std::move(args),
                            [answer](CommandOutput out) { answer->set_value(std::move(out)); }))
        answer->set_value(std::unexpected(std::string("unknown command")));
    return future;
}

void ListingCatalogue::exec(const std::string& sql) {
    must(m_db->with_connection_mut([&](Connection& c) { return c.execute_batch(sql); }), "exec");
}

std::int64_t ListingCatalogue::add_file(std::int64_t source_id, const std::string& path, std::int64_t size, bool hidden,
                                        bool bundle, std::optional<std::int64_t> archive_id) {
    auto name = name_of(path);
    return must(m_db->with_connection_mut([&](Connection& c) -> DbResult<std::int64_t> {
        // The modification time is 1000 plus the size, so a size of 10 gives 1010 and sorting by
        // either column gives the same order.
        auto inserted = c.execute("INSERT INTO files (source_id, name, extension, path, size, modified_at, "
                                  "is_hidden, is_bundle, archive_id, parent_path) "
                                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                                  source_id, name, extension_of(name), path, size, 1000 + size, hidden, bundle,
                                  archive_id, parent_of(path));
        if (!inserted) return std::unexpected(inserted.error());
        // SQLite keeps the last row id per connection, so it is read inside the same callback as
        // the insert.
        return c.last_insert_rowid();
    }),
                "add file");
}

void ListingCatalogue::add_folder(std::int64_t source_id, const std::string& path) {
    must(m_db->with_connection_mut([&](Connection& c) {
        return c.execute("INSERT INTO folders (source_id, path, name, created_at, parent_path) "
                         "VALUES (?1, ?2, ?3, 1, ?4)",
                         source_id, path, name_of(path), parent_of(path));
    }),
         "add folder");
}

// add_file() does not update the stored count itself, so a test that adds files and relies on
// counts calls this afterwards. The starting catalogue gets 15, 3, 1 and 1 for sources 1 to 4, the
// file inside the archive included, and a source without files gets 0.
void ListingCatalogue::recount() {
    exec("UPDATE sources SET file_count = (SELECT COUNT(*) FROM files WHERE files.source_id = sources.id)");
}

} // namespace quillmoor::testing
