/*
 * Runs the file commands by name through a shared fixture, on real files in temporary folders, and
 * compares three things afterwards: the JSON answer, the bytes on disk and the rows in the
 * catalogue. Most tests lay out files with add_file, pass the ids it returns to a command, then
 * look up the row at the new path to see which id it has. The fixture's emitter records progress
 * events and can run a hook on them, which lets a test act while a command is still at work.
 * Events pile up across calls, so a test that compares exact steps or counts clears the record
 * first.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "commands/file_changes.hpp"
#include "commands/file_operations/operation_fixture.hpp"
#include "persistence/db/database.hpp"
#include "persistence/tags/tags.hpp"

namespace quillmoor::testing {
namespace {

namespace fs = std::filesystem;
using support::json::Json;

// Tags serve as the witness that a row survived. A file_tags entry points at a file id, so a
// command that dropped a row and inserted another for the same path would leave the file untagged,
// even though path and contents look right. Both helpers go straight to the database, not through
// a command.
class FileCommands : public OperationFixture {
protected:
    // Tags the row and gives the tag's id.
    std::int64_t tag(std::int64_t file_id) {
        // The name is the same on every call, and one test tags five files in a row, so create_tag
        // has to succeed for a name that already exists.
        auto made = db().with_connection_mut(
            [](persistence::Connection& c) { return persistence::tags::create_tag(c, "keep"); });
        EXPECT_TRUE(made);
        std::vector<std::int64_t> files{file_id}, tags{made->id};
        EXPECT_TRUE(db().with_connection_mut(
            [&](persistence::Connection& c) { return persistence::tags::apply_tags(c, files, tags); }));
        return made->id;
    }
    bool tagged(std::int64_t file_id) {
        // Two layers come back: the outer one says whether the query ran, the inner one whether it
        // found a row. A failed query therefore reads as "not tagged".
        auto found = db().with_connection([&](persistence::Connection& c) {
            return c.query_optional<std::int64_t>("SELECT tag_id FROM file_tags WHERE file_id = ?1", file_id);
        });
        return found && found->has_value();
    }
};

TEST_F(FileCommands, ACopyOntoATakenNameAnswersConflictsThenKeepsBoth) {
    auto a = add_file("in/a.txt", "new a");
    auto b = add_file("in/b.txt", "b");
    add_file("out/a.txt", "old a");
    Json args = {{"fileIds", {a, b}}, {"destinationPath", path("out")}};
    // No resolutions are given, so the clash on a.txt holds back the whole request, including
    // b.txt, whose name is free in out.
    auto first = call("copy_files", args);
    EXPECT_EQ(first["type"], "conflicts");
    ASSERT_EQ(first["conflicts"].size(), 1u);
    EXPECT_EQ(first["conflicts"][0]["sourcePath"], path("in/a.txt"));
    EXPECT_EQ(first["conflicts"][0]["destinationPath"], path("out/a.txt"));
    // Asking the question ends the operation as cancelled. The answers arrive in a second,
    // complete call with the same ids and destination, not by resuming the first.
    EXPECT_EQ(progress_statuses(), (std::vector<std::string>{"in_progress", "cancelled"}));
    EXPECT_FALSE(exists_no_follow(path("out/b.txt"))) << "nothing is copied before the answers";

    // Answers are keyed by the full source path, the value reported as sourcePath, and not by file
    // id or destination. Only the clashing file needs one; b.txt is copied without an entry.
    args["conflictResolutions"] = {{path("in/a.txt"), "keep_both"}};
    auto second = call("copy_files", args);
    EXPECT_EQ(second["type"], "success");
    EXPECT_EQ(second["filesProcessed"], 2);
    // The number goes between stem and extension: a.txt is taken, so the copy becomes "a (2).txt"
    // and the old a.txt keeps its contents.
    EXPECT_EQ(read_file(path("out/a (2).txt")), "new a");
    EXPECT_EQ(read_file(path("out/a.txt")), "old a");
    EXPECT_EQ(second["newFileIds"].size(), 2u);
    expect_catalogue_matches_disk();
}

TEST_F(FileCommands, ACopiedOverFileKeepsItsRowAndTags) {
    auto source = add_file("in/report.txt", "fresh");
    auto target = add_file("out/report.txt", "stale");
    tag(target);
    Json args = {{"fileIds", {source}},
                 {"destinationPath", path("out")},
                 {"conflictResolutions", {{path("in/report.txt"), "replace"}}}};
    EXPECT_EQ(call("copy_files", args)["type"], "success");
    EXPECT_EQ(read_file(path("out/report.txt")), "fresh");
    // The row at the destination must still be the target's own. A new id here would mean the tag
    // set above was lost along with the old row.
    EXPECT_EQ(id_at(path("out/report.txt")), target);
    EXPECT_TRUE(tagged(target));
    expect_catalogue_matches_disk();
}

TEST_F(FileCommands, ReplacingAFileWithItselfLeavesItWhole) {
    auto a = add_file("in/a.txt", "precious");
    // The destination is the folder the file already lies in, so source and target are one path.
    // Removing or truncating the target before copying would destroy the only copy.
    Json args = {
        {"fileIds", {a}}, {"destinationPath", path("in")}, {"conflictResolutions", {{path("in/a.txt"), "replace"}}}};
    EXPECT_EQ(call("copy_files", args)["type"], "success");
    EXPECT_EQ(read_file(path("in/a.txt")), "precious");
    // Asked without an answer, the same request still reports a conflict, but canReplace is false,
    // so a caller can tell that replacing is no real choice here.
    auto unanswered = call("copy_files", {{"fileIds", {a}}, {"destinationPath", path("in")}});
    ASSERT_EQ(unanswered["type"], "conflicts");
    EXPECT_EQ(unanswered["conflicts"][0]["canReplace"], false);
}

TEST_F(FileCommands, AMoveInsideTheSourceKeepsRowsAndTags) {
    auto a = add_file("in/a.txt", "a");
    tag(a);
    // A move does not create its destination folder. It answers with an error and leaves the file
    // alone, which is why the same id can be moved once the folder exists.
    EXPECT_EQ(call("move_files", {{"fileIds", {a}}, {"destinationPath", path("out")}})["message"],
              "Destination folder not found: " + path("out"));
    fs::create_directories(path("out"));
    auto moved = call("move_files", {{"fileIds", {a}}, {"destinationPath", path("out")}});
    EXPECT_EQ(moved["type"], "success") << moved.dump();
    EXPECT_EQ(id_at(path("out/a.txt")), a);
    EXPECT_TRUE(tagged(a));
    // Taking the last file out of a folder leaves the empty folder standing.
    EXPECT_TRUE(fs::is_directory(path("in")));
    expect_catalogue_matches_disk();
}

// The watcher reports each moved file as deleted where it was and new where
// it went, while the move still runs (its rows are written after the last
// file) and again afterwards: every file keeps its row and tag.
TEST_F(FileCommands, TheWatchersReportOfAMoveInFlightKeepsRowsAndTags) {
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 5; ++i) ids.push_back(add_file(fmt::format("in/f{}.txt", i)));
    for (auto id : ids) tag(id);
    fs::create_directories(path("out"));
    // Reports only files that have already arrived in out: during the move that is a part of the
    // five, after it all of them.
    auto report = [this] {
        std::vector<commands::file::FileChangeInput> seen;
        for (int i = 0; i < 5; ++i)
            if (fs::exists(path(fmt::format("out/f{}.txt", i)))) {
                // The deletion comes before the arrival. A sync that took it at its word would
                // drop the row, and the tag with it, before learning of the new path.
                seen.push_back({path(fmt::format("in/f{}.txt", i)), "deleted"});
                seen.push_back({path(fmt::format("out/f{}.txt", i)), "modified"});
            }
        // The claimed paths are read afresh at each report, so the sync sees what is claimed at
        // that moment, both during the move and after it.
        auto applied = commands::file::batch_sync_file_changes(db(), *emitter, lock->claimed_paths(), source_id, seen);
        EXPECT_TRUE(applied) << applied.error();
    };
    emitter->hook = [&](std::string_view name, const nlohmann::ordered_json& payload) {
        // Step 3 of 5 falls in the middle of the move, with some files at their new place and
        // their rows not yet written.
        if (name == "file-operation-progress" && payload["current"] == 3 && payload["status"] == "in_progress")
            report();
    };
    auto moved = call("move_files", {{"fileIds", ids}, {"destinationPath", path("out")}});
    // The hook refers to locals of this test while the emitter belongs to the fixture, so it is
    // detached before those locals go away.
    emitter->hook = nullptr;
    EXPECT_EQ(moved["type"], "success") << moved.dump();
    report();
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(id_at(path(fmt::format("out/f{}.txt", i))), ids[i]);
        EXPECT_TRUE(tagged(ids[i])) << i;
    }
    expect_catalogue_matches_disk();
}

TEST_F(FileCommands, AMoveOutOfTheSourceNeedsConfirmationAndCrossesFileSystems) {
    // The second source sits under a different base so that the move crosses file systems. A plain
    // rename fails there, and the file has to be copied and then removed.
    TempDir shm(SHM_BASE);
    std::string other_root = (shm / "Other").string();
    auto other = add_source("Other", other_root);
    auto a = add_file("a.txt", "travels");
    Json args = {{"fileIds", {a}}, {"destinationPath", other_root}};
    auto check = call("check_cross_source", args);
    EXPECT_EQ(check["isCrossSource"], true);
    EXPECT_EQ(check["sourceNames"], Json::array({"Library"}));
    EXPECT_EQ(check["destinationName"], "Other");
    EXPECT_EQ(call("move_files", args)["message"], "Cross-source move requires confirmation");

    args["crossSourceConfirmed"] = true;
    // Drops the events of the refused attempt, so the count at the end covers the confirmed move
    // alone: two changes, with one source losing a file and the other gaining it.
    emitter->recorded.clear();
    EXPECT_EQ(call("move_files", args)["type"], "success");
    EXPECT_EQ(read_file(other_root + "/a.txt"), "travels");
    EXPECT_FALSE(exists_no_follow(path("a.txt")));
    EXPECT_EQ(catalogue_paths(other), std::vector<std::string>{other_root + "/a.txt"});
    EXPECT_EQ(stored_count(other), 1);
    expect_catalogue_matches_disk();
    auto names = emitter->recorded.names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "source-counts-changed"), 2);
}

TEST_F(FileCommands, CopyAndMoveToALocalDestinationPlaceFilesAndAnswerConflicts) {
    auto a = add_file("in/a.txt", "new a");
    add_file("out/a.txt", "old a");
    Json local = {{"type", "local"}, {"path", path("out")}};
    // An empty resolutions object counts as no answer, so the clash is still put to the caller.
    auto first = call("copy_files_to", {{"fileIds", {a}},
                                        {"destination", local},
                                        {"conflictResolutions", Json::object()},
                                        {"crossSourceConfirmed", true}});
    ASSERT_EQ(first["type"], "conflicts") << first.dump();
    auto kept =
        call("copy_files_to",
             {{"fileIds", {a}}, {"destination", local}, {"conflictResolutions", {{path("in/a.txt"), "keep_both"}}}});
    EXPECT_EQ(kept["type"], "success") << kept.dump();
    EXPECT_EQ(read_file(path("out/a (2).txt")), "new a");

    fs::create_directories(path("later"));
    auto moved = call("move_files_to", {{"fileIds", {a}},
                                        {"destination", {{"type", "local"}, {"path", path("later")}}},
                                        {"conflictResolutions", Json::object()},
                                        {"crossSourceConfirmed", true}});
    EXPECT_EQ(moved["type"], "success") << moved.dump();
    EXPECT_EQ(id_at(path("later/a.txt")), a);
    expect_catalogue_matches_disk();
}

// Progress events as "status current/total file".
std::vector<std::string> progress_steps(HookedEmitter& emitter) {
    std::vector<std::string> steps;
    for (const auto& e : emitter.recorded.events()) {
        if (e.name != "file-operation-progress") continue;
        const auto& p = e.payload;
        // currentFile is null in steps that concern no single file. Reading null as a string would
        // throw, so such steps show "-", as in "in_progress 0/2 -".
        std::string file = p["currentFile"].is_null() ? "-" : p["currentFile"].get<std::string>();
        steps.push_back(fmt::format("{} {}/{} {}", p["status"].get<std::string>(), p["current"].get<std::uint64_t>(),
                                    p["total"].get<std::uint64_t>(), file));
    }
    return steps;
}

// Local files into a local folder take the steps of every other route: a
// file that cannot be handled is a failure of its own and the rest goes on.
TEST_F(FileCommands, CopyAndMoveToALocalFolderReportEachRefusedFileAndGoOn) {
    auto zip = add_file("pack.zip", "zip");
    // The archive member exists only as a row, inserted by hand with archive_id pointing at
    // pack.zip. Its path runs through the zip file, so nothing on disk answers to it.
    auto member = db().with_connection_mut([&](persistence::Connection& c) -> persistence::DbResult<std::int64_t> {
        auto inserted = c.execute("INSERT INTO files (source_id, name, extension, path, size, modified_at, archive_id, "
                                  "parent_path) VALUES (?1, 'm.txt', 'txt', ?2, 1, 1000, ?3, ?4)",
                                  source_id, path("pack.zip/m.txt"), zip, path("pack.zip"));
        if (!inserted) return std::unexpected(inserted.error());
        return c.last_insert_rowid();
    });
    ASSERT_TRUE(member) << member.error().display();
    const std::int64_t unknown = 990001, other_unknown = 990002;
    struct Case {
        const char* command;
        const char* verb;
        bool with_member; // else an unknown id beside the valid file
    };
    int n = 0;
    for (const Case& c : {Case{"copy_files_to", "copy", false}, Case{"copy_files_to", "copy", true},
                          Case{"move_files_to", "move", false}, Case{"move_files_to", "move", true}}) {
        SCOPED_TRACE(fmt::format("{} member={}", c.command, c.with_member));
        std::string rel = fmt::format("in{}/a.txt", n);
        auto a = add_file(rel, "a");
        // n advances only here, after rel has used it, so each round has a matching pair such as
        // in0 and out0. Fresh folders keep the rounds from clashing over a.txt.
        std::string out = path(fmt::format("out{}", n++));
        fs::create_directories(out);
        Json local = {{"type", "local"}, {"path", out}};
        std::int64_t refused = c.with_member ? *member : unknown;
        // Behind a valid file: a move judges only its first id before it starts.
        auto answer = call(c.command, {{"fileIds", {a, refused}}, {"destination", local}});
        ASSERT_EQ(answer["type"], "partial_success") << answer.dump();
        EXPECT_EQ(answer["filesProcessed"], 1);
        ASSERT_EQ(answer["failed"].size(), 1u);
        // A refused file with a row is named by its path. An id without a row has no path to show,
        // so it appears as "file_id:990001".
        if (c.with_member) {
            EXPECT_EQ(answer["failed"][0]["path"], path("pack.zip/m.txt"));
            EXPECT_EQ(answer["failed"][0]["error"], fmt::format("Cannot {} files from archives", c.verb));
        } else {
            EXPECT_EQ(answer["failed"][0]["path"], fmt::format("file_id:{}", unknown));
            EXPECT_TRUE(answer["failed"][0]["error"].get<std::string>().starts_with("File not found: "));
        }
        EXPECT_EQ(read_file(out + "/a.txt"), "a");
        EXPECT_EQ(exists_no_follow(path(rel)), std::string(c.verb) == "copy");
        ASSERT_EQ(answer["newFileIds"].size(), 1u);
        EXPECT_EQ(id_at(out + "/a.txt"), answer["newFileIds"][0].get<std::int64_t>());
    }
    // Reuses out0, made in the first round, so the destination is valid and the ids alone cause
    // the failure.
    Json two_unknown = {{"fileIds", {unknown, other_unknown}},
                        {"destination", {{"type", "local"}, {"path", path("out0")}}}};
    emitter->recorded.clear();
    auto copied = call("copy_files_to", two_unknown);
    // With no file handled the answer turns from partial_success into error, and the message gives
    // the number of failures and the first reason.
    EXPECT_EQ(copied["type"], "error");
    EXPECT_TRUE(copied["message"].get<std::string>().starts_with("Failed to copy 2 files: File not found: "))
        << copied.dump();
    EXPECT_EQ(progress_steps(*emitter), (std::vector<std::string>{"in_progress 0/2 -", "failed 0/2 -"}));
    // A move judges its first file before anything starts.
    auto moved = call_raw("move_files_to", two_unknown);
    // The move fails as a call, with a plain error string, where the copy gave a JSON answer of
    // type error.
    ASSERT_FALSE(moved);
    EXPECT_TRUE(moved.error().starts_with("File not found: ")) << moved.error();
}

// A local file may go to any local folder unconfirmed: into another source
// or outside every source; its rows are named at their new places.
TEST_F(FileCommands, AMoveToALocalFolderElsewhereNeedsNoConfirmationAndNamesTheNewRows) {
    TempDir elsewhere;
    std::string other_root = (elsewhere / "Other").string();
    add_source("Other", other_root);
    std::string outside = (elsewhere / "Loose").string();
    fs::create_directories(outside);
    auto a = add_file("a.txt", "to other");
    auto b = add_file("b.txt", "to loose");
    // The first folder is a registered source and the second is not, which decides whether the
    // moved file has a row to name afterwards.
    for (auto [id, folder] : {std::pair{a, other_root}, std::pair{b, outside}}) {
        SCOPED_TRACE(folder);
        auto moved = call("move_files_to", {{"fileIds", {id}}, {"destination", {{"type", "local"}, {"path", folder}}}});
        ASSERT_EQ(moved["type"], "success") << moved.dump();
        EXPECT_TRUE(exists_no_follow(folder + (id == a ? "/a.txt" : "/b.txt")));
        if (id == a) {
            ASSERT_EQ(moved["newFileIds"].size(), 1u);
            EXPECT_EQ(id_at(other_root + "/a.txt"), moved["newFileIds"][0].get<std::int64_t>());
        } else {
            EXPECT_EQ(moved["newFileIds"].size(), 0u) << "no source holds the new place";
        }
    }
    // Within the source the row follows the file and keeps its id.
    auto c = add_file("c.txt", "c");
    fs::create_directories(path("sub"));
    auto within =
        call("move_files_to", {{"fileIds", {c}}, {"destination", {{"type", "local"}, {"path", path("sub")}}}});
    ASSERT_EQ(within["type"], "success") << within.dump();
    EXPECT_EQ(within["newFileIds"], Json::array({c}));
    expect_catalogue_matches_disk();
}

// One file onto a taken name: the step naming it comes before the question.
TEST_F(FileCommands, ASingleClashToALocalFolderStepsTheFileBeforeAsking) {
    auto a = add_file("in/a.txt", "new");
    add_file("out/a.txt", "old");
    for (const char* command : {"copy_files_to", "move_files_to"}) {
        SCOPED_TRACE(command);
        // Both rounds share one emitter and the same two files. A conflict changes neither file,
        // so the move starts from the same state as the copy.
        emitter->recorded.clear();
        auto answer = call(command, {{"fileIds", {a}}, {"destination", {{"type", "local"}, {"path", path("out")}}}});
        ASSERT_EQ(answer["type"], "conflicts") << answer.dump();
        EXPECT_EQ(progress_steps(*emitter),
                  (std::vector<std::string>{"in_progress 0/1 -", "in_progress 1/1 a.txt", "cancelled 1/1 -"}));
        EXPECT_EQ(read_file(path("out/a.txt")), "old");
    }
}

TEST_F(FileCommands, CopyAndMoveToADriveAreRefusedAndToAMissingShareFail) {
    auto a = add_file("a.txt", "stays");
    struct Case {
        const char* command;
        Json destination;
        const char* message;
    };
    Json network = {{"type", "network"}, {"sourceId", 9}, {"folderPath", "/x"}};
    Json cloud = {
        {"type", "cloud"}, {"provider", "dropbox"}, {"accountId", "acc"}, {"folderId", "root"}, {"folderPath", "/"}};
    // The same unknown source gives two messages: the copy gets as far as looking it up, while the
    // unconfirmed move is stopped earlier by the confirmation check.
    for (const auto& c : std::vector<Case>{{"copy_files_to", network, "Source not found"},
                                           {"move_files_to", network, "Cross-source move requires confirmation"}}) {
        auto answer = call(c.command,
                           {{"fileIds", {a}}, {"destination", c.destination}, {"conflictResolutions", Json::object()}});
        EXPECT_EQ(answer["type"], "error") << c.command;
        EXPECT_EQ(answer["message"], c.message) << c.command;
    }
    // A drive whose account has no tokens: the transfer fails, nothing moves.
    auto to_drive = call("move_files_to", {{"fileIds", {a}}, {"destination", cloud}, {"crossSourceConfirmed", true}});
    EXPECT_EQ(to_drive["type"], "error");
    EXPECT_TRUE(to_drive["message"].get<std::string>().starts_with("Failed to get cloud credentials: "))
        << to_drive.dump();
    EXPECT_EQ(read_file(path("a.txt")), "stays");
}

TEST_F(FileCommands, DeleteMovesFilesToTheTrashAndRemovesTheirRows) {
    auto a = add_file("docs/a.txt", "bye");
    auto b = add_file("docs/b.txt", "gone already");
    // Removes the file behind the catalogue's back, leaving a row with nothing on disk.
    fs::remove(path("docs/b.txt"));
    // Three ids, three outcomes: a goes to the trash, b has a row but no file, and 999 has no row.
    // The failures keep the order of the request.
    auto answer = call("delete_files", {{"fileIds", {a, b, 999}}});
    EXPECT_EQ(answer["type"], "partial_success");
    EXPECT_EQ(answer["filesProcessed"], 1);
    ASSERT_EQ(answer["failed"].size(), 2u);
    EXPECT_EQ(answer["failed"][0]["error"], "File not found on disk");
    EXPECT_EQ(answer["failed"][1]["path"], "file_id:999");
    EXPECT_TRUE(fs::exists(isolated_trash_home() / "Trash" / "files" / "a.txt"));
    EXPECT_FALSE(id_at(path("docs/a.txt")));
    EXPECT_TRUE(id_at(path("docs/b.txt"))) << "a row whose file is missing stays";
    EXPECT_EQ(stored_count(source_id), 1);
    // An empty request is not an error; it simply processes nothing.
    EXPECT_EQ(call("delete_files", {{"fileIds", Json::array()}})["filesProcessed"], 0);

    auto nothing = call("delete_files", {{"fileIds", {b, 999}}});
    EXPECT_EQ(nothing["type"], "error");
    EXPECT_EQ(nothing["message"], "Failed to delete 2 files. First error: File not found on disk");
}

TEST_F(FileCommands, ACancelStopsARunningCopyAtTheNextFile) {
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 20; ++i) ids.push_back(add_file("many/f" + std::to_string(i) + ".txt"));
    fs::create_directories(path("copies"));
    emitter->hook = [this](std::string_view name, const nlohmann::ordered_json& payload) {
        if (name == "file-operation-progress" && payload["current"] == 3 && payload["status"] == "in_progress") {
            // The id comes from the event itself, because the copy has not answered yet. Waiting
            // for the cancel inside the hook makes sure it is in place before the copy goes on.
            EXPECT_EQ(*invoke_and_wait(registry, "cancel_operation", {{"operationId", payload["operationId"]}}),
                      nullptr);
        }
    };
    auto answer = call("copy_files", {{"fileIds", ids}, {"destinationPath", path("copies")}});
    EXPECT_EQ(answer["type"], "partial_success");
    // The file in hand when the cancel arrives still counts, giving 3 done. The other 17 of the 20
    // are each listed as failed with the cancel as reason.
    EXPECT_EQ(answer["filesProcessed"], 3);
    EXPECT_EQ(answer["failed"].size(), 17u);
    EXPECT_EQ(answer["failed"][0]["error"], "Operation cancelled");
    EXPECT_EQ(progress_statuses().back(), "cancelled");
    // Files copied before the cancel stay in place, and the catalogue must hold rows for them.
    EXPECT_EQ(disk_files(path("copies")).size(), 3u);
    emitter->hook = nullptr;
    expect_catalogue_matches_disk();
}

} // namespace
} // namespace quillmoor::testing
