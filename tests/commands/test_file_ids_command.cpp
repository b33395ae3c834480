/*
 * Looks up file ids by path through the command and checks the rows, the refusals and the query
 * plan behind them. The fixture registers the command but leaves the database out of the shared
 * state until with_db is called, so one test can see the error for missing state first. The last
 * test goes past the command and asks SQLite how it would run the same SQL.
 */
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "commands/command_registry.hpp"
#include "commands/file_ids.hpp"
#include "helpers/catalogue.hpp"
#include "persistence/files/lookups.hpp"
#include "support/runtime.hpp"

using namespace quillmoor;
namespace qmt = quillmoor::testing;
using persistence::Connection;
using support::json::Json;

namespace {

class FileIdsCommand : public ::testing::Test {
protected:
    qmt::TempCatalogue cat;
    support::Runtime runtime{2, 1};
    std::shared_ptr<SharedState> state = std::make_shared<SharedState>();
    CommandRegistry registry{runtime, state};

    void SetUp() override { commands::register_file_id_commands(registry); }

    void with_db() {
        state->manage(std::make_shared<persistence::store::Database>(cat.db()));
        auto loaded = cat.db().with_connection_mut([](Connection& c) {
            // Two sources hold a file with the same path /p/x, so one path can answer more than
            // one row. The third file has a capital letter to show that case counts.
            return c.execute_batch(
                "INSERT INTO sources (id, type, name, path, created_at) VALUES (1, 'local', 'a', '/a', 0),"
                "(2, 'local', 'b', '/b', 0);"
                "INSERT INTO files (id, source_id, name, path, size, modified_at) VALUES "
                "(5, 1, 'x', '/p/x', 1, 0), (6, 2, 'x', '/p/x', 1, 0), (7, 1, 'Y', '/p/Y', 1, 0);");
        });
        ASSERT_TRUE(loaded) << loaded.error().display();
    }

    // A synchronous command has answered before invoke returns.
    CommandOutput call(Json args) {
        std::optional<CommandOutput> answer;
        // The callback writes to a local by reference, which is sound only because the command
        // answers before invoke returns. An async command would need invoke_and_wait here.
        EXPECT_TRUE(registry.invoke("get_file_ids_by_paths_cmd", std::move(args),
                                    [&](CommandOutput out) { answer = std::move(out); }));
        EXPECT_TRUE(answer.has_value());
        return answer ? std::move(*answer) : CommandOutput(std::unexpected(std::string("no answer")));
    }
};

} // namespace

TEST_F(FileIdsCommand, AnswersTheRowsOfEachPath) {
    with_db();
    auto out = call(Json{{"paths", {"/p/x", "/p/y", "/p/Y"}}});
    ASSERT_TRUE(out) << out.error();
    std::set<std::string> entries;
    for (const auto& entry : *out) entries.insert(entry.dump());
    // Three paths give three rows, but not one each: /p/x is found in both sources, /p/y in none
    // and /p/Y once. The rows are collected in a set because their order is not part of the check.
    EXPECT_EQ(entries, (std::set<std::string>{R"({"id":5,"source_id":1,"path":"/p/x"})",
                                              R"({"id":6,"source_id":2,"path":"/p/x"})",
                                              R"({"id":7,"source_id":1,"path":"/p/Y"})"}));

    auto none = call(Json{{"paths", Json::array()}});
    ASSERT_TRUE(none) << none.error();
    EXPECT_EQ(none->dump(), "[]");
}

TEST_F(FileIdsCommand, RefusesBadArgumentsAndMissingState) {
    auto no_db = call(Json{{"paths", {"/p/x"}}});
    ASSERT_FALSE(no_db);
    EXPECT_NE(no_db.error().find("db"), std::string::npos) << no_db.error();
    with_db();
    EXPECT_FALSE(call(Json{{"paths", "/p/x"}}));
    EXPECT_FALSE(call(Json::object()));
}

// Each (source, path) pair is one index seek, on a fresh catalogue too: no
// statistics are needed for the lookup to avoid reading every row.
TEST_F(FileIdsCommand, LooksPathsUpThroughTheSourcePathIndex) {
    auto plan = cat.db().with_connection([](Connection& c) -> persistence::DbResult<std::vector<std::string>> {
        // The SQL is built for three paths, and the three values bound next must match that
        // number.
        auto stmt = TRY(c.prepare("EXPLAIN QUERY PLAN " + persistence::files::file_ids_by_paths_sql(3)));
        TRY(stmt.bind_all("/a", "/b", "/c"));
        // Column 3 of EXPLAIN QUERY PLAN is the detail text of a step, the part that names the
        // index or the scan.
        return stmt.collect([](const persistence::Statement& s) { return s.get<std::string>(3); });
    });
    ASSERT_TRUE(plan) << plan.error().display();
    std::string text;
    for (const auto& step : *plan) text += step + "\n";
    // SQLite creates an index with this kind of name itself for a UNIQUE or PRIMARY KEY
    // constraint. Both columns have to appear as equalities: with source_id alone, each lookup
    // would read all files of a source.
    EXPECT_NE(text.find("INDEX sqlite_autoindex_files_1 (source_id=? AND path=?)"), std::string::npos) << text;
    EXPECT_EQ(text.find("SCAN f"), std::string::npos) << text;
}
