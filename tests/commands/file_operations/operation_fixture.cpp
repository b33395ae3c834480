/*
 * Sets up the file operation commands over a temporary catalogue and a real folder, and gives
 * tests the means to compare the two. Commands run through the registry and find the database,
 * emitter and lock in the shared state, which the constructor fills before any command is called.
 * Files enter through add_file, which writes to disk first and then to the catalogue, and the
 * query helpers read both sides back. Failed queries turn into values that a test can tell from a
 * real result or that make its comparison fail.
 */
#include "commands/file_operations/operation_fixture.hpp"

#include <algorithm>
#include <filesystem>

#include "commands/file_operations/register.hpp"
#include "network/registry/registry.hpp"
#include "persistence/db/database.hpp"
#include "persistence/files/writes.hpp"
#include "persistence/sources/write.hpp"

namespace quillmoor::testing {

namespace fs = std::filesystem;
using persistence::Connection;

// The event is recorded before the hook runs, so a hook that looks at the recorder already finds
// the event that triggered it. The answer is the recorder's; the hook cannot change it.
std::expected<void, std::string> HookedEmitter::emit(std::string_view name, const nlohmann::ordered_json& payload) {
    auto sent = recorded.emit(name, payload);
    if (hook) hook(name, payload);
    return sent;
}

OperationFixture::OperationFixture() {
    (void)isolated_trash_home();
    commands::file_operations::register_file_operation_commands(registry);
    state->manage(std::make_shared<persistence::store::Database>(catalogue.db()));
    // The type is given explicitly so that the emitter is stored under its interface. Without it
    // the key would be HookedEmitter, and a lookup by the interface would miss it.
    state->manage<events::EventEmitter>(emitter);
    state->manage(lock);
    state->manage(std::make_shared<network::registry::ConnectorRegistry>());
    root = (disk / "Library").string();
    source_id = add_source("Library", root);
}

std::int64_t OperationFixture::add_source(const std::string& name, const std::string& dir) {
    fs::create_directories(dir);
    auto source = persistence::sources::insert_local_source(db(), name, dir, {});
    EXPECT_TRUE(source) << source.error();
    return source->id;
}

// The file must exist before it is catalogued, because the insert is given nothing but the path. A
// failed insert fails the test and gives 0.
std::int64_t OperationFixture::add_file(const std::string& rel, const std::string& content) {
    fs::create_directories(fs::path(path(rel)).parent_path());
    write_file(path(rel), content);
    auto id = persistence::files::insert_copied_file(db(), path(rel));
    EXPECT_TRUE(id) << rel;
    return id.value_or(0);
}

CommandOutput OperationFixture::call_raw(const std::string& name, const support::json::Json& args) {
    return invoke_and_wait(registry, name, args);
}

// After a plain error the test is marked as failed but goes on with a null JSON value, so the
// error text is reported instead of a crash.
nlohmann::ordered_json OperationFixture::call(const std::string& name, const support::json::Json& args) {
    auto answer = call_raw(name, args);
    EXPECT_TRUE(answer) << name << ": " << answer.error();
    return answer ? *answer : nlohmann::ordered_json();
}

std::vector<std::string> OperationFixture::catalogue_paths(std::int64_t source) {
    auto paths = db().with_connection([&](Connection& conn) -> persistence::DbResult<std::vector<std::string>> {
        auto stmt = TRY(conn.prepare("SELECT path FROM files WHERE source_id = ?1 ORDER BY path"));
        TRY(stmt.bind_all(source));
        return stmt.collect([](const persistence::Statement& row) { return row.get<std::string>(0); });
    });
    return paths.value_or(std::vector<std::string>{});
}

// Leaves out files whose own name starts with a dot, but still walks into hidden folders. The
// result is sorted because directory order is unspecified, while the catalogue's list comes
// ordered by path.
std::vector<std::string> OperationFixture::disk_files(const std::string& folder) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && !entry.path().filename().string().starts_with('.'))
            files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

std::int64_t OperationFixture::stored_count(std::int64_t source) {
    auto count = db().with_connection([&](Connection& conn) {
        return conn.query_value<std::int64_t>("SELECT file_count FROM sources WHERE id = ?1", source);
    });
    // A failed query gives -1, which no real count can equal.
    return count.value_or(-1);
}

std::optional<std::int64_t> OperationFixture::id_at(const std::string& file_path) {
    auto id = db().with_connection([&](Connection& conn) {
        return conn.query_optional<std::int64_t>("SELECT id FROM files WHERE path = ?1", file_path);
    });
    // A failed query and a missing row both come out as an empty optional.
    return id ? *id : std::nullopt;
}

void OperationFixture::expect_catalogue_matches_disk() {
    EXPECT_EQ(catalogue_paths(source_id), disk_files(root));
    // Rows and disk agree by now, so comparing the counter with the rows ties it to the disk too.
    EXPECT_EQ(stored_count(source_id), static_cast<std::int64_t>(catalogue_paths(source_id).size()));
}

std::vector<std::string> OperationFixture::progress_statuses() {
    std::vector<std::string> statuses;
    for (const auto& e : emitter->recorded.events())
        if (e.name == "file-operation-progress") statuses.push_back(e.payload["status"].get<std::string>());
    return statuses;
}

} // namespace quillmoor::testing
