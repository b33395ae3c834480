// The secondary indexes of files that a first index into an empty catalogue
// builds after its load: absent while it loads, all back however the run
// ends, kept in place when other rows are there, and made again by the next
// open and the deferred migrations when the run is killed in between.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "helpers/catalogue.hpp"
#include "helpers/recording_emitter.hpp"
#include "index_fixtures.hpp"
#include "index_run_harness.hpp"
#include "maintenance/deferred_migrations.hpp"
#include "persistence/files/load_indexes.hpp"
#include "persistence/schema/index_names.hpp"
#include "walk_fixtures.hpp"

using namespace quillmoor;
namespace qmt = quillmoor::testing;
namespace names = quillmoor::persistence::index_names;
using indexer::source_sync::IndexMode;

namespace {

// The catalogue's files indexes by name, as one line.
std::string files_indexes(const persistence::store::Database& db) {
    auto listed = db.with_connection([](persistence::Connection& c) {
        return c.query_value<std::string>(
            "SELECT COALESCE(group_concat(name, ' '), '') FROM (SELECT name FROM sqlite_master WHERE type = 'index' "
            "AND tbl_name = 'files' ORDER BY name)");
    });
    EXPECT_TRUE(listed) << listed.error().display();
    return listed.value_or("");
}

// Every index a catalogue has once start-up ran its deferred migrations.
void add_deferred_indexes(persistence::store::Database& db) {
    for (auto sql : {names::CREATE_FILES_SOURCE_TOP_NAME, names::CREATE_FILES_SOURCE_SHOWN_NAME,
                     names::CREATE_FILES_SOURCE_PARENT_NAME, names::CREATE_FOLDERS_SOURCE_PARENT_NAME,
                     names::CREATE_FILES_SOURCE_GENERATION})
        qmt::exec_sql(db, sql);
}

// Indexes that statements name with INDEXED BY without asking first whether
// they exist: a statement naming a missing index fails, so these stay.
const char* const NAMED_BY_STATEMENTS[] = {"idx_files_source_modified", "idx_files_remote_id", "idx_files_archive_id",
                                           "sqlite_autoindex_files_1"};

// Every index of files named with INDEXED BY anywhere in the program's source.
std::set<std::string> indexes_named_in_source() {
    std::set<std::string> named;
    const std::regex indexed_by(R"re(INDEXED BY (\w+))re");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(QM_SOURCE_DIR) + "/src")) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        auto all = text.str();
        for (std::sregex_iterator it(all.begin(), all.end(), indexed_by), end; it != end; ++it) named.insert((*it)[1]);
    }
    return named;
}

class FirstIndexIndexes : public ::testing::Test {
protected:
    void SetUp() override {
        qmt::add_local_source(cat.db(), 1, tree.path().string());
        add_deferred_indexes(cat.db());
        qmt::make_files(tree.path(), 2500);
        every = files_indexes(cat.db());
    }

    // Runs a first index, noting the indexes the load ran with.
    std::expected<std::uint64_t, std::string> run(std::function<bool()> cancelled, std::string& during) {
        auto hook = [this, &during](const std::string&, const indexer::walker::WalkMonitor&) {
            during = files_indexes(cat.db());
        };
        return harness.run(IndexMode::FirstIndex, std::move(cancelled), hook);
    }

    qmt::TempDir tree;
    qmt::TempCatalogue cat;
    qmt::RunHarness harness{cat.db(), tree.path().string()};
    std::string every;
};

} // namespace

TEST_F(FirstIndexIndexes, AreLeftOutOfTheLoadAndBuiltAfterItHoweverTheRunEnds) {
    for (const auto& index : {names::FILES_SOURCE_TOP_NAME, names::FILES_SOURCE_PARENT_NAME,
                              names::FILES_SOURCE_GENERATION, "idx_files_extension", "idx_files_source_modified"})
        ASSERT_NE(every.find(index), std::string::npos) << every;
    std::atomic<bool> cancel{false};
    harness.on_event([&](const std::string& name, const nlohmann::ordered_json& payload) {
        if (name == "indexing-progress" && payload["filesDiscovered"].get<std::uint64_t>() >= 1000) cancel = true;
    });
    struct Case {
        const char* name;
        std::function<bool()> cancelled;
        bool completes;
    } cases[] = {
        {"complete", [] { return false; }, true},
        {"cancelled during the load", [&] { return cancel.load(); }, false},
    };
    for (const auto& c : cases) {
        qmt::exec_sql(cat.db(), "DELETE FROM files; UPDATE sources SET file_count = 0");
        cancel = false;
        std::string during;
        auto result = run(c.cancelled, during);
        EXPECT_EQ(bool(result), c.completes) << c.name;
        for (const auto& index :
             {names::FILES_SOURCE_TOP_NAME, names::FILES_SOURCE_SHOWN_NAME, names::FILES_SOURCE_PARENT_NAME,
              names::FILES_SOURCE_GENERATION, "idx_files_extension"})
            EXPECT_EQ(during.find(index), std::string::npos) << c.name << ": " << during;
        for (const auto& index : NAMED_BY_STATEMENTS)
            EXPECT_NE(during.find(index), std::string::npos) << c.name << ": " << index << " stays";
        EXPECT_EQ(files_indexes(cat.db()), every) << c.name;
        EXPECT_TRUE(qmt::count_mismatches(cat.db()).empty()) << c.name;
    }
}

TEST_F(FirstIndexIndexes, StayDuringTheLoadWhenAnotherSourceHasRows) {
    qmt::add_local_source(cat.db(), 2, "/elsewhere");
    qmt::exec_sql(cat.db(), "INSERT INTO files (source_id, name, path, size, modified_at) VALUES (2, 'a', "
                            "'/elsewhere/a', 0, 0); UPDATE sources SET file_count = 1 WHERE id = 2");
    std::string during;
    ASSERT_TRUE(run([] { return false; }, during));
    EXPECT_EQ(during, every);
    EXPECT_EQ(files_indexes(cat.db()), every);
}

// A kill between the set-aside and the rebuild: the next open makes the
// core indexes, the deferred migrations the rest.
TEST_F(FirstIndexIndexes, ComeBackAfterARunKilledBeforeItRebuiltThem) {
    auto set_aside = persistence::files::set_aside_files_indexes(cat.db());
    ASSERT_TRUE(set_aside) << set_aside.error().display();
    EXPECT_EQ(set_aside->names.size(), 5u);
    qmt::exec_sql(cat.db(), "INSERT INTO files (source_id, name, path, size, modified_at, parent_path) VALUES (1, "
                            "'a', '/r/a', 0, 0, '/r'); UPDATE sources SET file_count = 1");
    auto reopened = persistence::store::Database::open(cat.path());
    ASSERT_TRUE(reopened) << reopened.error().display();
    auto opened = files_indexes(*reopened);
    EXPECT_NE(opened.find("idx_files_extension"), std::string::npos) << opened;
    qmt::RecordingEmitter emitter;
    persistence::deferred::run_deferred_migrations(*reopened, emitter);
    EXPECT_EQ(files_indexes(*reopened), every);
    auto again = persistence::files::set_aside_files_indexes(*reopened);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->names.empty()) << "rows are there: nothing is set aside";
}

// A statement that names a set-aside index would fail while the load runs:
// a cloud sync, a date filter or a removal beside the first index. Only the
// indexes whose users ask first (the name and folder walks) may be set aside.
TEST_F(FirstIndexIndexes, NoneIsSetAsideThatAStatementNamesUnasked) {
    const std::set<std::string> asked_first = {names::FILES_SOURCE_TOP_NAME, names::FILES_SOURCE_SHOWN_NAME,
                                               names::FILES_SOURCE_PARENT_NAME};
    auto named = indexes_named_in_source();
    ASSERT_TRUE(named.contains("idx_files_remote_id")) << "the source scan found the statements";
    auto set_aside = persistence::files::set_aside_files_indexes(cat.db());
    ASSERT_TRUE(set_aside) << set_aside.error().display();
    for (const auto& name : set_aside->names)
        EXPECT_TRUE(!named.contains(name) || asked_first.contains(name)) << name << " is named by a statement";
    for (const auto& name : named) {
        if (asked_first.contains(name) || name.rfind("idx_files", 0) != 0) continue;
        EXPECT_NE(std::find(std::begin(NAMED_BY_STATEMENTS), std::end(NAMED_BY_STATEMENTS), name),
                  std::end(NAMED_BY_STATEMENTS))
            << name;
    }
    auto rebuilt = persistence::files::rebuild_files_indexes(cat.db(), *set_aside);
    ASSERT_TRUE(rebuilt) << rebuilt.error().display();
}
