/*
 * Writes real files into a temporary tree, reports them to the change commands and then checks
 * three things: the JSON answer, the catalogue rows read back by SQL, and the events the sink
 * recorded. A test puts its files on disk before reporting them, because size and existence are
 * read from disk and the report carries only a path and a change type. The tests work on source 1,
 * whose stored file_count has to stay in step with its rows. Answers are compared as whole
 * strings, so the order of the four counters matters as well.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "change_fixture.hpp"
#include "helpers/job_fixtures.hpp"

namespace quillmoor::testing {
namespace {

namespace fs = std::filesystem;
using jobs::exec;
using jobs::query_int;
using support::json::Json;

constexpr const char* NOTHING = R"({"created":0,"modified":0,"deleted":0,"errors":0})";

// The fixture and the gtest base are separate parents because ChangeFixture does not derive from a
// gtest class. That lets parameterised tests and plain TEST bodies use the same fixture.
class ChangeCommands : public ChangeFixture, public ::testing::Test {
protected:
    Json change(const std::string& rel, const char* type) { return {{"path", at(rel)}, {"changeType", type}}; }
    // Reads the counter kept on the source row rather than counting rows in files, so a test
    // notices when a write changes one without the other.
    std::int64_t stored_count() { return query_int(db(), "SELECT file_count FROM sources WHERE id = 1"); }
    // Gives 0 when no row has this path, so a missing row can be compared as a plain number. The
    // path is spliced into the SQL text, so `rel` must not contain a single quote.
    std::int64_t row_id(const std::string& rel) {
        return query_int(db(), "SELECT ifnull((SELECT id FROM files WHERE path = '" + at(rel) + "'), 0)");
    }
    std::size_t count_events() { return sink().names().size(); }
    // Gives the archive at `rel` (already catalogued) `members` member rows,
    // recorded as its complete listing.
    void add_members(const std::string& rel, int members) {
        // Each pass inserts one member row that takes its archive id and parent path from the
        // archive's own row, then raises file_count by one to keep the counter true. With 0
        // members the loop writes nothing, and the archive is still recorded below as completely
        // listed with no members.
        for (int i = 0; i < members; ++i)
            exec(db(),
                 fmt::format("INSERT INTO files (source_id, name, path, size, modified_at, archive_id, parent_path) "
                             "SELECT 1, 'm{0}', path || '/m{0}', 1, 0, id, path FROM files WHERE path = '{1}';"
                             "UPDATE sources SET file_count = file_count + 1 WHERE id = 1;",
                             i, at(rel)));
        exec(db(), fmt::format("INSERT INTO archive_contents (archive_id, member_count) "
                               "SELECT id, {} FROM files WHERE path = '{}'",
                               members, at(rel)));
    }
};

TEST_F(ChangeCommands, FilesAreInsertedUpdatedInPlaceAndCounted) {
    put_file(at("docs/new.txt"), "hello");
    // The reported type does not decide between insert and update: a "modified" path without a row
    // counts as created. The reverse case follows below, where "created" on a known path counts as
    // modified.
    EXPECT_EQ(batch({change("docs/new.txt", "modified")}), R"({"created":1,"modified":0,"deleted":0,"errors":0})");
    EXPECT_EQ(stored_count(), 1);
    EXPECT_EQ(query_int(db(), "SELECT size FROM files WHERE name = 'new.txt'"), 5);
    auto id = row_id("docs/new.txt");

    // The new text is 11 bytes long against 5 before, so the size check proves that the row was
    // rewritten and not merely counted.
    put_file(at("docs/new.txt"), "hello again");
    EXPECT_EQ(batch({change("docs/new.txt", "created")}), R"({"created":0,"modified":1,"deleted":0,"errors":0})");
    EXPECT_EQ(row_id("docs/new.txt"), id) << "tags and labels hang off the id";
    EXPECT_EQ(query_int(db(), "SELECT size FROM files WHERE name = 'new.txt'"), 11);
    EXPECT_EQ(stored_count(), 1);
    EXPECT_EQ(sink().names(), (std::vector<std::string>{"source-counts-changed", "source-counts-changed"}));
}

TEST_F(ChangeCommands, LetterCaseMakesAnotherFile) {
    put_file(at("Photo.JPG"));
    put_file(at("photo.jpg"));
    // Only the lower-case name is catalogued here. If the lookup ignored case, the next batch
    // would find this row and answer modified 1 instead of created 1.
    batch({change("photo.jpg", "modified")});
    EXPECT_EQ(batch({change("Photo.JPG", "modified")}), R"({"created":1,"modified":0,"deleted":0,"errors":0})");
    EXPECT_EQ(stored_count(), 2);
}

TEST_F(ChangeCommands, AChangedArchiveLosesItsMembersAnUnchangedOneKeepsThem) {
    put_file(at("a.zip"), "zip");
    put_file(at("b.tar.gz"), "tar");
    put_file(at("c.7z"), "7z");
    batch({change("a.zip", "modified"), change("b.tar.gz", "modified"), change("c.7z", "modified")});
    // The three archives differ on purpose: one with members that will change, one with members
    // that will not, and one with no members that will change. Three archive rows plus 3 + 2 + 0
    // members give the 8 expected below.
    add_members("a.zip", 3);
    add_members("b.tar.gz", 2);
    add_members("c.7z", 0);
    EXPECT_EQ(stored_count(), 8);
    put_file(at("a.zip"), "bigger zip");
    put_file(at("c.7z"), "bigger 7z");
    // All three are reported as modified, but b.tar.gz was not rewritten, so the report alone must
    // not cost it its members. The count falls from 8 to 5, which is three archives and the two
    // members of b.tar.gz.
    batch({change("a.zip", "modified"), change("b.tar.gz", "modified"), change("c.7z", "modified")});
    EXPECT_EQ(query_int(db(), "SELECT COUNT(*) FROM files WHERE archive_id IS NOT NULL"), 2);
    EXPECT_EQ(stored_count(), 5);
    EXPECT_EQ(query_int(db(), "SELECT COUNT(*) FROM archive_contents"), 1);
    EXPECT_EQ(query_int(db(), "SELECT archive_id FROM archive_contents"), row_id("b.tar.gz"))
        << "only the unchanged archive still passes for completely listed, also when the changed one was empty";
}

TEST_F(ChangeCommands, DeletingAFileTakesItsMembersAndKeepsItsFolderListed) {
    put_file(at("Docs/Old/pack.zip"));
    put_file(at("top.txt"));
    index();
    add_members("Docs/Old/pack.zip", 5);
    exec(db(), "DELETE FROM folders"); // the folder row comes back only through the parent step
    fs::remove(at("Docs/Old/pack.zip"));
    fs::remove(at("top.txt"));
    // The answer counts 2 deletions although 7 rows go, the two files and five members. Members
    // are not counted in the answer, but they must leave file_count, which ends at 0.
    EXPECT_EQ(batch({change("Docs/Old/pack.zip", "deleted"), change("top.txt", "deleted")}),
              R"({"created":0,"modified":0,"deleted":2,"errors":0})");
    EXPECT_EQ(stored_count(), 0);
    EXPECT_EQ(query_int(db(), "SELECT COUNT(*) FROM folders WHERE path = '" + at("Docs/Old") + "'"), 1);
    // top.txt lies directly in the root, so its parent step is the one that could have written
    // this row.
    EXPECT_EQ(query_int(db(), "SELECT COUNT(*) FROM folders WHERE path = '" + root().string() + "'"), 0)
        << "the source's own folder never gets a row";
}

// Rows below a removed folder go even when the watch reported only the folder.
TEST_F(ChangeCommands, DeletingAFolderTakesItsWholeSubtreeExactly) {
    // Each neighbour catches a different sloppy match for a_b. As a LIKE pattern the underscore
    // would also match axb, LIKE ignores ASCII case and would take A_B, and a prefix test without
    // the slash would take a_b.txt.
    for (const char* rel : {"a_b/x/1", "a_b/2", "axb/3", "A_B/4", "a_b.txt"}) put_file(at(rel));
    index();
    EXPECT_EQ(stored_count(), 5);
    fs::remove_all(at("a_b"));
    EXPECT_EQ(batch({change("a_b", "deleted")}), R"({"created":0,"modified":0,"deleted":4,"errors":0})")
        << "two file rows and the folder rows a_b and a_b/x";
    // The local variable hides the method of the same name from its own initialiser onwards, so
    // the call needs `this->`.
    auto state = this->state();
    // The search text ends with the bar that closes the path in a state line, so a longer path
    // that merely starts the same way cannot pass for the kept file.
    for (const char* kept : {"axb/3", "A_B/4", "a_b.txt"})
        EXPECT_NE(std::find_if(state.begin(), state.end(),
                               [&](const std::string& line) { return line.starts_with("file " + at(kept) + "|"); }),
                  state.end())
            << kept;
    EXPECT_EQ(stored_count(), 3);
    EXPECT_EQ(state, fresh_index_state());
}

TEST_F(ChangeCommands, WhatCannotBeWrittenIsCountedOrSkipped) {
    put_file(at("gone.txt"));
    put_file(at("ok.txt"));
    put_file(at("refused.txt"));
    fs::create_directories(at("folder"));
    // gone.txt gets its row before it is removed from disk, and before the trigger exists, so the
    // batch below meets a known path whose file has vanished.
    batch({change("gone.txt", "modified")});
    fs::remove(at("gone.txt"));
    // Makes the database refuse one single name, which stands for a write that fails in the middle
    // of a batch.
    exec(db(), "CREATE TRIGGER refuse BEFORE INSERT ON files WHEN NEW.name = 'refused.txt' "
               "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    // Of the five changes, the vanished file and the refused row are the 2 errors. The folder
    // reported as modified and the unknown type "renamed" are passed over without being counted,
    // and ok.txt is still created after the refused row, so one failure does not undo or stop the
    // rest.
    EXPECT_EQ(batch({change("gone.txt", "modified"), change("folder", "modified"), change("ok.txt", "renamed"),
                     change("refused.txt", "modified"), change("ok.txt", "modified")}),
              R"({"created":1,"modified":0,"deleted":0,"errors":2})");
    EXPECT_NE(row_id("gone.txt"), 0) << "a vanished file keeps its row until its own deletion";
    EXPECT_EQ(stored_count(), 2);
}

TEST_F(ChangeCommands, FolderRecordsKeepTheirFirstNameAndTime) {
    fs::create_directories(at("made"));
    EXPECT_EQ(batch({change("made", "dir_created")}), R"({"created":1,"modified":0,"deleted":0,"errors":0})");
    // The value 7 could not come from a clock or from the folder on disk, so finding it afterwards
    // proves that the second report left the row alone. That report is nevertheless counted as
    // created again.
    exec(db(), "UPDATE folders SET created_at = 7");
    EXPECT_EQ(batch({change("made", "dir_created")}), R"({"created":1,"modified":0,"deleted":0,"errors":0})");
    EXPECT_EQ(query_int(db(), "SELECT created_at FROM folders WHERE path = '" + at("made") + "'"), 7);
}

TEST_F(ChangeCommands, AnEmptyBatchStillSendsTheCount) {
    EXPECT_EQ(batch({}), NOTHING);
    EXPECT_EQ(sink().names(), std::vector<std::string>{"source-counts-changed"});
}

// Outside input must not put files of the machine into the catalogue.
TEST_F(ChangeCommands, PathsOutsideTheSourceAreRefusedAndNothingIsWritten) {
    // A second temporary folder stands for the rest of the machine. Its file really exists, so a
    // refusal cannot be explained by a missing file.
    TempDir elsewhere;
    put_file(elsewhere / "secret");
    put_file(at("inner/own/file"));
    put_file(at("fine.txt"));
    // Source 2 is rooted inside source 1. Files below it belong to the inner source, so reporting
    // one of them to source 1 has to fail although the path lies under source 1's root.
    add_source(2, at("inner"));
    add_source(3, "https://not-local");
    exec(db(), "UPDATE sources SET type = 'cloud', provider = 'dropbox', account_id = 'a' WHERE id = 3");
    // The cases are a path elsewhere, a path that starts with the root but climbs out through
    // "..", a file of the nested source, the root itself and a relative path. The second one
    // defeats a check that only compares prefixes.
    const std::string cases[] = {(elsewhere / "secret").string(), at("../") + elsewhere.path().filename().string(),
                                 at("inner/own/file"), root().string(), "relative/path"};
    for (const auto& path : cases) {
        // The valid change comes first on purpose. If paths were checked one at a time while
        // writing, fine.txt would already have a row when the bad path is met, and the zero counts
        // at the end would fail.
        std::string answer = batch({change("fine.txt", "modified"), Json{{"path", path}, {"changeType", "modified"}}});
        EXPECT_TRUE(answer.starts_with("error: Failed to sync file changes: ")) << path << " -> " << answer;
        EXPECT_NE(answer.find(path), std::string::npos) << answer;
        answer = call("sync_file_change", {{"sourceId", 1}, {"filePath", path}, {"changeType", "modified"}});
        EXPECT_TRUE(answer.starts_with("error: Failed to sync file changes: ")) << path << " -> " << answer;
    }
    // The change lists are empty here, so these errors come from looking up the source and not
    // from any path.
    EXPECT_EQ(call("batch_sync_file_changes", {{"sourceId", 9}, {"changes", Json::array()}}),
              "error: Failed to sync file changes: source 9 not found");
    EXPECT_EQ(call("batch_sync_file_changes", {{"sourceId", 3}, {"changes", Json::array()}}),
              "error: Failed to sync file changes: source 3 is not a local source");
    EXPECT_EQ(stored_count(), 0);
    EXPECT_EQ(query_int(db(), "SELECT COUNT(*) FROM files"), 0);
    EXPECT_EQ(count_events(), 0u);
}

TEST_F(ChangeCommands, ChangeEntriesNeedTheirTwoMembers) {
    put_file(at("a"));
    EXPECT_EQ(batch({{{"path", at("a")}, {"changeType", "modified"}, {"folderId", 1}}}),
              R"({"created":1,"modified":0,"deleted":0,"errors":0})")
        << "other members are ignored";
    EXPECT_NE(batch({{{"path", at("a")}}}).find("missing field `changeType`"), std::string::npos);
    EXPECT_NE(batch({{{"changeType", "modified"}}}).find("missing field `path`"), std::string::npos);
}

TEST_F(ChangeCommands, TheSingleCommandAnswersNullOrTheFirstFailure) {
    auto single = [&](const std::string& rel, const char* type) {
        return call("sync_file_change", {{"sourceId", 1}, {"filePath", at(rel)}, {"changeType", type}});
    };
    put_file(at("d/f.txt"), "abc");
    EXPECT_EQ(single("d/f.txt", "modified"), "null");
    EXPECT_EQ(stored_count(), 1);
    EXPECT_EQ(count_events(), 1u);

    // The answer "null" only says that nothing failed. Whether something was done shows in the
    // event count, which stays at 1 here.
    EXPECT_EQ(single("d", "modified"), "null");
    EXPECT_EQ(count_events(), 1u) << "a folder reported as modified sends nothing";
    EXPECT_NE(single("missing.txt", "modified").find("No such file or directory"), std::string::npos);
    EXPECT_EQ(single("d", "dir_created"), "null");
    EXPECT_EQ(count_events(), 1u);
    EXPECT_EQ(single("d/f.txt", "touched"), "null");
    EXPECT_EQ(count_events(), 2u) << "an unknown change type still sends the count";

    fs::remove_all(at("d"));
    EXPECT_EQ(single("d", "deleted"), "null");
    EXPECT_EQ(stored_count(), 0) << "the folder's files go with it";
    EXPECT_EQ(query_int(db(), "SELECT COUNT(*) FROM folders"), 0);
    // The three events come from the modified file, the unknown type and the deletion. The folder
    // reports and the failed call added none.
    EXPECT_EQ(count_events(), 3u);
}

} // namespace
} // namespace quillmoor::testing
