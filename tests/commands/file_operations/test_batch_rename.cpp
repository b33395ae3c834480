/*
 * Sends batch renames and their undo as commands and compares the answers with the disk, the file
 * rows and the `batch_rename_undo` table. A rename answers an `undoId`, and `undo_batch_rename`
 * takes that id to find the stored record. Row ids stand for the files, so one id can be renamed
 * again and again while its path changes. Two tests alter the undo table with SQL of their own to
 * bring about a clock set back and a failing insert.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "commands/file_operations/operation_fixture.hpp"
#include "persistence/db/database.hpp"

namespace quillmoor::testing {
namespace {

namespace fs = std::filesystem;
using support::json::Json;

class BatchRename : public OperationFixture {
protected:
    // The explicit array matters for an empty batch, which then sends `[]`; a default Json would
    // be sent as null.
    Json renames(std::vector<std::pair<std::int64_t, std::string>> pairs) {
        Json list = Json::array();
        for (auto& [id, name] : pairs) list.push_back({{"fileId", id}, {"newName", name}});
        return {{"renames", list}};
    }
    // A failed query answers -1, a count that matches no expectation here.
    std::int64_t undo_records() {
        auto n = db().with_connection([](persistence::Connection& c) {
            return c.query_value<std::int64_t>("SELECT COUNT(*) FROM batch_rename_undo");
        });
        return n.value_or(-1);
    }
};

TEST_F(BatchRename, EmptyAndInvalidBatchesRenameNothing) {
    EXPECT_EQ(call("batch_rename", renames({})).dump(), R"({"type":"success","filesProcessed":0,"undoId":""})");
    auto a = add_file("a.txt"), b = add_file("b.txt"), c = add_file("c.txt");
    // The bad name stands last, so an untouched a.txt shows that the names are checked before the
    // first rename.
    auto invalid = call("batch_rename", renames({{a, "one"}, {b, "two"}, {c, "th:ree"}}));
    EXPECT_EQ(invalid["message"], "Invalid name 'th:ree': Filename cannot contain ':'");
    EXPECT_TRUE(exists_no_follow(path("a.txt")));
    EXPECT_EQ(undo_records(), 0);
}

TEST_F(BatchRename, APartialBatchIsUndoneOnceAndOnlyForWhatWasRenamed) {
    auto a = add_file("a.txt"), b = add_file("b.txt"), gone = add_file("gone.txt");
    fs::remove(path("gone.txt"));
    // The row of gone.txt outlives its file, and its rename stands in the middle: z.txt shows that
    // the batch goes on after a failure.
    auto run = call("batch_rename", renames({{a, "x.TXT"}, {gone, "y.txt"}, {b, "z.txt"}}));
    ASSERT_EQ(run["type"], "partial_success");
    EXPECT_EQ(run["filesProcessed"], 2);
    EXPECT_EQ(run["failed"][0]["error"], "File not found: " + path("gone.txt"));
    EXPECT_EQ(id_at(path("x.TXT")), a);
    EXPECT_EQ(id_at(path("z.txt")), b);

    auto undone = call("undo_batch_rename", {{"undoId", run["undoId"]}});
    // Two of the three renames come back, and the empty `undoId` means that an undo cannot itself
    // be undone.
    EXPECT_EQ(undone.dump(), R"({"type":"success","filesProcessed":2,"undoId":""})");
    EXPECT_EQ(id_at(path("a.txt")), a);
    EXPECT_EQ(id_at(path("b.txt")), b);
    EXPECT_EQ(call_raw("undo_batch_rename", {{"undoId", run["undoId"]}}).error().rfind("Undo record not found: ", 0),
              0u);
}

TEST_F(BatchRename, AFailedUndoKeepsItsRecordForAnotherTry) {
    auto a = add_file("a.txt");
    auto run = call("batch_rename", renames({{a, "b.txt"}}));
    // With the old name taken the undo refuses to overwrite; once the name is free the same id
    // works again.
    write_file(path("a.txt"), "a newcomer took the old name");
    auto blocked = call("undo_batch_rename", {{"undoId", run["undoId"]}});
    EXPECT_EQ(blocked["type"], "error");
    EXPECT_EQ(blocked["message"], "All 1 renames failed. First error: A file named 'a.txt' already exists");
    fs::remove(path("a.txt"));
    EXPECT_EQ(call("undo_batch_rename", {{"undoId", run["undoId"]}})["type"], "success");
    EXPECT_EQ(id_at(path("a.txt")), a);
}

TEST_F(BatchRename, OnlyTheTenNewestRecordsAreKept) {
    auto a = add_file("f0");
    std::vector<std::string> ids;
    // Batch 1 turns f0 into f1 and batch 11 turns f10 into f11. The limit drops the first record,
    // and undoing the last one leads back to f10.
    for (int i = 1; i <= 11; ++i)
        ids.push_back(call("batch_rename", renames({{a, "f" + std::to_string(i)}}))["undoId"]);
    EXPECT_EQ(undo_records(), 10);
    EXPECT_EQ(call_raw("undo_batch_rename", {{"undoId", ids.front()}}).error().rfind("Undo record not found: ", 0), 0u);
    EXPECT_EQ(call("undo_batch_rename", {{"undoId", ids.back()}})["type"], "success");
    EXPECT_TRUE(exists_no_follow(path("f10")));
}

// A clock set back gives the newest record the oldest time: the newest by
// insertion are kept all the same.
TEST_F(BatchRename, TheNewestRecordIsKeptWhenTheClockWentBack) {
    auto a = add_file("f0");
    for (int i = 1; i <= 10; ++i) call("batch_rename", renames({{a, "f" + std::to_string(i)}}));
    // The ten records now lie two days ahead, so the eleventh is the oldest by `created_at` and
    // would be dropped at once if that column decided.
    on_writer(catalogue, [](persistence::Connection& c) {
        ASSERT_TRUE(c.execute_batch("UPDATE batch_rename_undo SET created_at = datetime('now', '+2 days')"));
    });
    auto latest = call("batch_rename", renames({{a, "f11"}}));
    ASSERT_EQ(latest["type"], "success");
    EXPECT_EQ(undo_records(), 10);
    EXPECT_EQ(call("undo_batch_rename", {{"undoId", latest["undoId"]}})["type"], "success");
    EXPECT_TRUE(exists_no_follow(path("f10")));
}

// Without its record the batch could be neither finished after a crash nor
// undone: it is refused before the first rename.
TEST_F(BatchRename, ABatchWhoseRecordCannotBeWrittenRenamesNothing) {
    auto a = add_file("a.txt"), b = add_file("b.txt");
    on_writer(catalogue, [](persistence::Connection& c) {
        // The abort text has to reappear at the end of the answer's message.
        ASSERT_TRUE(c.execute_batch("CREATE TRIGGER catalogue_full BEFORE INSERT ON batch_rename_undo "
                                    "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END"));
    });
    auto run = call("batch_rename", renames({{a, "x.txt"}, {b, "y.txt"}}));
    EXPECT_EQ(run["type"], "error");
    EXPECT_EQ(run["message"], "Nothing was renamed: the batch could not be recorded in the catalogue, so it could not "
                              "be undone or finished after a crash. database or disk is full");
    EXPECT_TRUE(exists_no_follow(path("a.txt")));
    EXPECT_TRUE(exists_no_follow(path("b.txt")));
    EXPECT_FALSE(exists_no_follow(path("x.txt")));
    EXPECT_EQ(id_at(path("a.txt")), a);
    EXPECT_EQ(id_at(path("b.txt")), b);
    EXPECT_EQ(undo_records(), 0);
}

TEST_F(BatchRename, CaseOnlyRenameAndPresets) {
    auto photo = add_file("photo.JPG");
    // Where the disk ignores case the new name already finds the file itself, which must not count
    // as a conflict.
    EXPECT_EQ(call("batch_rename", renames({{photo, "Photo.jpg"}}))["type"], "success");
    EXPECT_EQ(id_at(path("Photo.jpg")), photo);

    EXPECT_EQ(call("get_rename_presets", Json::object()), "[]");
    // Presets are kept as plain text and not parsed, so even this comes back unchanged.
    EXPECT_EQ(call("save_rename_presets", {{"presets", "not json at all"}}), nullptr);
    EXPECT_EQ(call("get_rename_presets", Json::object()), "not json at all");
}

TEST_F(BatchRename, PlaceholdersAnswerAsBefore) {
    EXPECT_EQ(
        call("resolve_conflicts", {{"operationId", "op_1"}, {"resolutions", Json::array()}})["message"],
        "Operation conflict resolution not yet implemented. Please retry the operation with conflict resolutions.");
    EXPECT_EQ(call("cancel_operation", {{"operationId", "op_none"}}), nullptr);
}

} // namespace
} // namespace quillmoor::testing
