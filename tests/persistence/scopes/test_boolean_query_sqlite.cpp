/*
 * Runs compiled name queries on a real in-memory SQLite table to show which names they match,
 * beyond what a comparison of SQL text can prove. Each test gets a freshly filled table, and the
 * select helper parses, compiles, binds and reads back in that order.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "persistence/scopes/boolean/compile.hpp"
#include "persistence/scopes/boolean/parser.hpp"

using namespace quillmoor::search::boolean;

namespace {

using Names = std::vector<std::string>;

// A files table of names only, aliased `f` as the catalogue's queries do.
class CompiledQueryOnSqlite : public ::testing::Test {
protected:
    // The deleter is a function pointer, so it must be supplied even while the handle is null; the
    // connection then closes with the fixture.
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db{nullptr, &sqlite3_close};

    void SetUp() override {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
        db.reset(raw);
        exec("CREATE TABLE files (id INTEGER PRIMARY KEY, name TEXT NOT NULL)");
        for (const char* name : {"Report 2023.pdf", "final draft.docx", "old report.txt", "cat.png", "CAT_photo.jpg",
                                 "dog.png", "50% off.txt", "500 items", "a_b.txt", "axb.txt", "notes"})
            insert(name);
    }

    void exec(const std::string& sql) {
        ASSERT_EQ(sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    }

    void insert(const std::string& name) {
        sqlite3_stmt* stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db.get(), "INSERT INTO files (name) VALUES (?)", -1, &stmt, nullptr), SQLITE_OK);
        // SQLITE_TRANSIENT makes SQLite take its own copy of the bytes, so the statement does not
        // depend on the caller's string.
        sqlite3_bind_text(stmt, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
        sqlite3_finalize(stmt);
    }

    // The names the query selects, sorted, run the way the filter builder runs it.
    Names select(const std::string& query) {
        auto parsed = parse(query);
        auto* tree = std::get_if<parser::QueryAst>(&parsed);
        // The bracketed results are not names in the table, so a failed parse or prepare cannot
        // pass for a query that matches nothing.
        if (!tree) return {"<no tree>"};
        std::vector<std::string> parameters;
        // Compiling also fills the parameters, so this must come before the binding loop. The sort
        // is by bytes, which puts "CAT_photo.jpg" ahead of "cat.png".
        std::string sql =
            "SELECT f.name FROM files f WHERE " + compile::compile_node(*tree, parameters) + " ORDER BY f.name";
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return {"<bad sql>"};
        // SQLite numbers placeholders from 1 and the vector from 0.
        for (std::size_t i = 0; i < parameters.size(); ++i)
            sqlite3_bind_text(stmt, static_cast<int>(i + 1), parameters[i].c_str(), -1, SQLITE_TRANSIENT);
        Names names;
        while (sqlite3_step(stmt) == SQLITE_ROW)
            names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
        return names;
    }
};

} // namespace

// "old report.txt" stays in the third case because NOT old joins only the phrase, not the whole
// OR. The phrase "t d" finds nothing, although "final draft.docx" holds both letters apart.
TEST_F(CompiledQueryOnSqlite, SelectsTheMatchingNames) {
    struct Case {
        const char* query;
        Names names;
    } cases[] = {
        {"cat", {"CAT_photo.jpg", "cat.png"}}, // case-blind
        {"report NOT old", {"Report 2023.pdf"}},
        {"report OR \"final draft\" NOT old", {"Report 2023.pdf", "final draft.docx", "old report.txt"}},
        {"(cat OR dog) NOT photo", {"cat.png", "dog.png"}},
        {"\"t d\"", {}},
        {"NOT NOT notes", {"notes"}},
        {"a_b", {"a_b.txt", "axb.txt"}},       // "_" typed by the user is a wildcard
        {"50%", {"50% off.txt", "500 items"}}, // and so is "%"
        {"'; DROP TABLE files; --", {}},       // values are bound, never SQL
    };
    for (const auto& c : cases) EXPECT_EQ(select(c.query), c.names) << c.query;
    // The count is the number of names SetUp inserts, so a name added there changes it.
    EXPECT_EQ(select("\"\"").size(), 11u); // the empty phrase matches every name
}
