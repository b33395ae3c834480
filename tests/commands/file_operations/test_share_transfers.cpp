// File and folder commands with a share on either side, against Apache with
// mod_dav and moto: what lands on the servers and on disk is read back from
// them, byte for byte, and compared with the catalogue.

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include <ctime>

#include <openssl/evp.h>
#include <unistd.h>

#include "cloud/cloud_fake.hpp"
#include "cloud/credentials/credentials.hpp"
#include "cloud/sync/change_batch.hpp"
#include "commands/file_operations/share_rig.hpp"
#include "persistence/sources/write.hpp"

using namespace quillmoor;
namespace qmt = quillmoor::testing;
using qmt::Kind;
using Json = support::json::Json;
namespace fs = std::filesystem;

namespace {

// Arguments that copy_folder_to and move_folder_to have in common. The folder lands inside `into`
// under its own name, so copying "tree" into "copy0" gives "copy0/tree". Some tests change the
// result before sending it, adding conflictResolutions or putting another destination in.
Json folder_args(qmt::ShareRig& rig, Kind from, const std::string& folder, Kind to, const std::string& into) {
    return {{"sourceId", rig.source(from)},
            {"folderPath", rig.folder_path(from, folder)},
            {"destination", rig.destination(to, into)},
            {"isCloud", false}};
}

std::string label(Kind from, Kind to) { return std::string(qmt::kind_name(from)) + " -> " + qmt::kind_name(to); }

struct Route {
    Kind from;
    Kind to;
};

// The same source tree serves all eight routes, so the last check of each round also guards the
// next one: a copy that damaged its source would spoil later routes. Bytes and rows are compared
// separately, since a file can arrive without its row or a row can exist without its file.
TEST(ShareTransfers, FolderCopiesAgreeOnEveryRoute) {
    qmt::ShareRig rig({"tree"});
    const std::vector<Route> routes{{Kind::Local, Kind::WebDav},  {Kind::Local, Kind::S3},  {Kind::WebDav, Kind::Local},
                                    {Kind::S3, Kind::Local},      {Kind::WebDav, Kind::S3}, {Kind::S3, Kind::WebDav},
                                    {Kind::WebDav, Kind::WebDav}, {Kind::S3, Kind::S3}};
    for (std::size_t i = 0; i < routes.size(); ++i) {
        auto [from, to] = routes[i];
        // The route's index keeps targets apart where one kind receives several copies. WebDAV,
        // for instance, gets copy0, copy5 and copy6, so no route meets a name conflict left by an
        // earlier one.
        std::string into = "copy" + std::to_string(i);
        rig.make_folder(to, into);
        auto answer = answer_of(rig, "copy_folder_to", folder_args(rig, from, "tree", to, into));
        EXPECT_EQ(answer["type"], "success") << label(from, to) << " " << answer.dump();
        // The sample tree holds a.txt, b.txt and sub/c.txt, hence three files; the folder "sub" is
        // not counted.
        EXPECT_EQ(answer["filesProcessed"], 3) << label(from, to);
        EXPECT_EQ(rig.tree_at(to, into + "/tree"), qmt::sample_tree()) << label(from, to);
        EXPECT_EQ(rig.rows_at(to, into + "/tree"), qmt::keys_of(qmt::sample_tree())) << label(from, to);
        EXPECT_EQ(rig.tree_at(from, "tree"), qmt::sample_tree()) << "a copy leaves its source: " << label(from, to);
    }
}

// Any source tree holds links whose targets are gone: on a share such a link
// is named and the rest of the folder arrives; on disk it is copied as the
// link it is.
TEST(ShareTransfers, ADanglingLinkInACopiedFolderLeavesTheRestToArrive) {
    qmt::ShareRig rig({"tree"});
    fs::path link = fs::path(rig.folder_path(Kind::Local, "tree")) / "sub" / "dangling";
    // The target is relative to the link's own folder, so it points at tree/gone/nowhere, which
    // does not exist. Creating a symlink does not require its target to exist.
    fs::create_symlink("../gone/nowhere", link);
    const std::vector<Route> routes{{Kind::Local, Kind::WebDav}, {Kind::Local, Kind::S3}, {Kind::Local, Kind::Local}};
    for (std::size_t i = 0; i < routes.size(); ++i) {
        auto [from, to] = routes[i];
        std::string into = "linked" + std::to_string(i);
        rig.make_folder(to, into);
        auto answer = answer_of(rig, "copy_folder_to", folder_args(rig, from, "tree", to, into));
        EXPECT_EQ(rig.tree_at(to, into + "/tree"), qmt::sample_tree()) << label(from, to);
        if (to == Kind::Local) {
            EXPECT_EQ(answer["type"], "success") << answer.dump();
            // The tree comparison above passes with or without the link, so the link is looked at
            // on its own. is_symlink examines the link itself; fs::exists would follow it and
            // report false for a dangling one. The unchanged relative target shows that it was
            // copied as a link and not resolved.
            fs::path copied = fs::path(rig.folder_path(to, into)) / "tree" / "sub" / "dangling";
            EXPECT_TRUE(fs::is_symlink(copied));
            EXPECT_EQ(fs::read_symlink(copied), "../gone/nowhere");
            continue;
        }
        // On a share the link counts as a failure and not as a processed file: three files are
        // processed and one entry is failed, named by its full local path. The result is then
        // partial_success, although each regular file arrived.
        ASSERT_EQ(answer["type"], "partial_success") << label(from, to) << " " << answer.dump();
        EXPECT_EQ(answer["filesProcessed"], 3) << label(from, to);
        ASSERT_EQ(answer["failed"].size(), 1u) << label(from, to);
        EXPECT_EQ(answer["failed"][0]["path"], link.string());
        EXPECT_EQ(answer["failed"][0]["error"], "A link whose target is missing");
        EXPECT_EQ(rig.rows_at(to, into + "/tree"), qmt::keys_of(qmt::sample_tree())) << label(from, to);
    }
}

// A move uses up its source, so each route has a tree of its own, m0 to m4, where the copy test
// can share one. Besides the arrival of bytes and rows, each round checks that the file and the
// rows are gone from the old place.
TEST(ShareTransfers, FolderMovesLeaveNothingBehind) {
    qmt::ShareRig rig({"m0", "m1", "m2", "m3", "m4"});
    const std::vector<Route> routes{{Kind::Local, Kind::WebDav},
                                    {Kind::WebDav, Kind::S3},
                                    {Kind::S3, Kind::Local},
                                    {Kind::WebDav, Kind::WebDav},
                                    {Kind::S3, Kind::S3}};
    for (std::size_t i = 0; i < routes.size(); ++i) {
        auto [from, to] = routes[i];
        std::string tree = "m" + std::to_string(i), into = "moved" + std::to_string(i);
        rig.make_folder(to, into);
        // The id has to be read before the move, because the old path has no row afterwards. It is
        // compared only when source and target are the same share, which is the case for routes 3
        // and 4.
        auto ids_before = rig.row_id(from, tree + "/a.txt");
        auto args = folder_args(rig, from, tree, to, into);
        auto answer = answer_of(rig, "move_folder_to", args);
        EXPECT_EQ(answer["type"], "success") << label(from, to) << " " << answer.dump();
        EXPECT_EQ(rig.tree_at(to, into + "/" + tree), qmt::sample_tree()) << label(from, to);
        EXPECT_EQ(rig.rows_at(to, into + "/" + tree), qmt::keys_of(qmt::sample_tree())) << label(from, to);
        EXPECT_FALSE(rig.exists(from, tree + "/a.txt")) << label(from, to);
        EXPECT_TRUE(rig.rows_at(from, tree).empty()) << label(from, to);
        // Inside one share the rows move with the folder and keep their ids.
        if (from == to) {
            EXPECT_EQ(rig.row_id(to, into + "/" + tree + "/a.txt"), ids_before) << label(from, to);
        }
    }
    // Files have entered and left each kind by now. The stored file_count is compared with a fresh
    // count of the rows, so a move that adjusts one source's counter and forgets the other's shows
    // up here whatever the actual totals are.
    for (auto kind : {Kind::Local, Kind::WebDav, Kind::S3})
        EXPECT_EQ(rig.f.count(fmt::format("SELECT file_count FROM sources WHERE id = {}", rig.source(kind))),
                  rig.f.count(fmt::format("SELECT COUNT(*) FROM files WHERE source_id = {}", rig.source(kind))))
            << qmt::kind_name(kind);
}

struct FileRoute {
    Kind from;
    Kind to;
    bool move;
};

// Each route takes b.txt from its own tree, f0 to f8, because a move removes it from there. The
// target folder starts empty, so the exact comparison of tree and rows also catches a leftover
// temporary name or a second copy.
TEST(ShareTransfers, FileCopiesAndMovesAgreeOnEveryRoute) {
    qmt::ShareRig rig({"tree", "f0", "f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8"});
    const std::vector<FileRoute> routes{
        {Kind::Local, Kind::WebDav, false},  {Kind::Local, Kind::S3, true},   {Kind::WebDav, Kind::Local, false},
        {Kind::S3, Kind::Local, true},       {Kind::WebDav, Kind::S3, false}, {Kind::S3, Kind::WebDav, true},
        {Kind::WebDav, Kind::WebDav, false}, {Kind::S3, Kind::S3, true},      {Kind::WebDav, Kind::WebDav, true}};
    for (std::size_t i = 0; i < routes.size(); ++i) {
        auto [from, to, move] = routes[i];
        std::string tree = "f" + std::to_string(i), into = "files" + std::to_string(i);
        rig.make_folder(to, into);
        // row_id gives 0 where the path has no row. The assertion stops the test before a command
        // is sent with an id that names nothing, and the check after the command relies on the
        // same meaning.
        auto id = rig.row_id(from, tree + "/b.txt");
        ASSERT_NE(id, 0) << label(from, to);
        // Moves between two sources are refused without crossSourceConfirmed, as
        // MovingOffAShareNeedsConfirmationForEveryFile shows. It is sent on each route here,
        // copies included, so one set of arguments serves both commands.
        Json args{{"fileIds", {id}}, {"destination", rig.destination(to, into)}, {"crossSourceConfirmed", true}};
        auto answer = answer_of(rig, move ? "move_files_to" : "copy_files_to", args);
        EXPECT_EQ(answer["type"], "success") << label(from, to) << " " << answer.dump();
        EXPECT_EQ(answer["filesProcessed"], 1) << label(from, to);
        EXPECT_EQ(rig.tree_at(to, into), (qmt::Tree{{"b.txt", qmt::sample_tree().at("b.txt")}})) << label(from, to);
        EXPECT_EQ(rig.rows_at(to, into), std::vector<std::string>{"b.txt"}) << label(from, to);
        // Both expectations turn on `!move`: after a copy the source file and its row are still
        // there, after a move neither is. File and row are checked apart so that a row left
        // without its file, or the reverse, is noticed.
        EXPECT_EQ(rig.exists(from, tree + "/b.txt"), !move) << label(from, to);
        EXPECT_EQ(rig.row_id(from, tree + "/b.txt") != 0, !move) << label(from, to);
        // Routes 7 and 8 come here, the moves inside S3 and inside WebDAV. A row that was deleted
        // and inserted again under the new path would have the right name but could carry a new
        // id, and whatever refers to the old id would lose the file.
        if (move && from == to) {
            EXPECT_EQ(rig.row_id(to, into + "/b.txt"), id) << "a move within a share keeps the row";
        }
    }
}

// move_files takes a plain destinationPath on disk, where move_files_to takes a destination
// object. The file lies on WebDAV, so its bytes have to be downloaded, its row has to change
// source, and the copy on the share has to go.
TEST(ShareTransfers, MoveToAFolderOnDiskTakesShareFilesToo) {
    qmt::ShareRig rig({"tree"});
    rig.make_folder(Kind::Local, "picked");
    auto file = rig.row_id(Kind::WebDav, "tree/a.txt");
    auto moved = answer_of(rig, "move_files",
                           {{"fileIds", {file}},
                            {"destinationPath", rig.folder_path(Kind::Local, "picked")},
                            {"crossSourceConfirmed", true}});
    EXPECT_EQ(moved["type"], "success") << moved.dump();
    EXPECT_EQ(rig.tree_at(Kind::Local, "picked"), (qmt::Tree{{"a.txt", "alpha"}}));
    EXPECT_EQ(rig.rows_at(Kind::Local, "picked"), std::vector<std::string>{"a.txt"});
    EXPECT_FALSE(rig.exists(Kind::WebDav, "tree/a.txt"));
    EXPECT_EQ(rig.row_id(Kind::WebDav, "tree/a.txt"), 0);
}

// The request leaves out crossSourceConfirmed. The file that needs no confirmation comes first on
// purpose: if the check ran file by file during the move, a.txt would already have left its folder
// when the S3 file was refused. Both files must still be in place, so the whole batch is judged
// before anything moves.
TEST(ShareTransfers, MovingOffAShareNeedsConfirmationForEveryFile) {
    qmt::ShareRig rig({"tree"});
    rig.make_folder(Kind::WebDav, "here");
    // The first file stays on its share; the second would leave it.
    auto same = rig.row_id(Kind::WebDav, "tree/a.txt");
    auto other = rig.row_id(Kind::S3, "tree/a.txt");
    auto answer = answer_of(rig, "move_files_to",
                            {{"fileIds", {same, other}}, {"destination", rig.destination(Kind::WebDav, "here")}});
    EXPECT_EQ(answer["message"], "Cross-source move requires confirmation") << answer.dump();
    EXPECT_TRUE(rig.exists(Kind::S3, "tree/a.txt"));
    EXPECT_TRUE(rig.exists(Kind::WebDav, "tree/a.txt"));
}

// The answers are tried in a fixed order on one target folder, and each expectation builds on the
// state left by the step before: skip changes nothing, keep_both adds "a (2).txt", and replace
// then overwrites a.txt while the numbered copy stays.
TEST(ShareTransfers, FileConflictsAreReplacedKeptOrSkippedOnEachKind) {
    qmt::ShareRig rig({"tree"});
    for (auto to : {Kind::Local, Kind::WebDav, Kind::S3}) {
        // The source is always of another kind than the target, S3 for the local target and local
        // for both shares, so each round crosses sources.
        Kind from = to == Kind::Local ? Kind::S3 : Kind::Local;
        std::string into = std::string("clash_") + qmt::kind_name(to);
        rig.make_folder(to, into);
        rig.put(to, into + "/a.txt", "old bytes");
        auto id = rig.row_id(from, "tree/a.txt");
        auto source_path = rig.folder_path(from, "tree/a.txt");
        // Answers are keyed by the path of the source file, not by the taken path at the target.
        // An empty object therefore means that no conflict has been answered yet, and the command
        // returns the list of conflicts instead of copying.
        auto copy = [&](const Json& answers) {
            return answer_of(
                rig, "copy_files_to",
                {{"fileIds", {id}}, {"destination", rig.destination(to, into)}, {"conflictResolutions", answers}});
        };
        auto unanswered = copy(Json::object());
        EXPECT_EQ(unanswered["type"], "conflicts") << qmt::kind_name(to) << unanswered.dump();
        EXPECT_EQ(unanswered["conflicts"][0]["canReplace"], true) << qmt::kind_name(to);
        EXPECT_EQ(copy({{source_path, "skip"}})["filesProcessed"], 0);
        EXPECT_EQ(rig.tree_at(to, into), (qmt::Tree{{"a.txt", "old bytes"}})) << qmt::kind_name(to);
        EXPECT_EQ(copy({{source_path, "keep_both"}})["type"], "success");
        EXPECT_EQ(rig.tree_at(to, into), (qmt::Tree{{"a (2).txt", "alpha"}, {"a.txt", "old bytes"}}))
            << qmt::kind_name(to);
        EXPECT_EQ(copy({{source_path, "replace"}})["type"], "success");
        EXPECT_EQ(rig.tree_at(to, into), (qmt::Tree{{"a (2).txt", "alpha"}, {"a.txt", "alpha"}})) << qmt::kind_name(to);
    }
}

TEST(ShareTransfers, ABatchMeetingATakenNameOnAShareWritesNothing) {
    qmt::ShareRig rig({"tree"});
    for (auto to : {Kind::WebDav, Kind::S3}) {
        std::string into = std::string("planned_") + qmt::kind_name(to);
        rig.make_folder(to, into);
        rig.put(to, into + "/b.txt", "taken");
        // In the target a.txt is free and b.txt is taken. The free name is listed first, so a
        // command that wrote files while still looking for conflicts would have uploaded a.txt
        // before it met b.txt.
        Json ids = {rig.row_id(Kind::Local, "tree/a.txt"), rig.row_id(Kind::Local, "tree/b.txt")};
        auto answer = answer_of(rig, "copy_files_to", {{"fileIds", ids}, {"destination", rig.destination(to, into)}});
        EXPECT_EQ(answer["type"], "conflicts") << answer.dump();
        // Only the taken name is reported. Its path is the share path with "network:" in front,
        // starting at the share's root, and does not say which share it is on.
        ASSERT_EQ(answer["conflicts"].size(), 1u);
        EXPECT_EQ(answer["conflicts"][0]["destinationPath"], "network:/" + into + "/b.txt");
        EXPECT_EQ(rig.tree_at(to, into), (qmt::Tree{{"b.txt", "taken"}})) << "the free name was not written either";
    }
}

// For a folder, "replace" means merge. The target already has a.txt with other bytes and mine.txt,
// which the source lacks, so the steps can tell merging from deleting the old folder and copying
// anew.
TEST(ShareTransfers, FolderConflictsAreMergedKeptOrSkippedOnEachKind) {
    qmt::ShareRig rig({"tree"});
    for (auto to : {Kind::Local, Kind::WebDav, Kind::S3}) {
        Kind from = to == Kind::WebDav ? Kind::S3 : Kind::WebDav;
        std::string into = std::string("fclash_") + qmt::kind_name(to);
        rig.make_folder(to, into);
        rig.put(to, into + "/tree/a.txt", "old bytes");
        rig.put(to, into + "/tree/mine.txt", "kept");
        auto args = folder_args(rig, from, "tree", to, into);
        args["conflictResolutions"] = Json::object();
        EXPECT_EQ(answer_of(rig, "copy_folder_to", args)["type"], "conflicts") << qmt::kind_name(to);
        // The lambda changes the shared args, so each call overwrites the previous answer and the
        // rest of the request stays the same. The key is the source folder's path, one answer for
        // the whole folder and not one per file.
        auto answered = [&](const char* choice) {
            args["conflictResolutions"] = {{rig.folder_path(from, "tree"), choice}};
            return answer_of(rig, "copy_folder_to", args);
        };
        EXPECT_EQ(answered("skip")["filesProcessed"], 0);
        EXPECT_EQ(rig.tree_at(to, into + "/tree"), (qmt::Tree{{"a.txt", "old bytes"}, {"mine.txt", "kept"}}));
        // The whole folder goes to "tree (2)" with its three files. The original "tree" must stay
        // as it was, since the merge below starts from it.
        EXPECT_EQ(answered("keep_both")["filesProcessed"], 3) << qmt::kind_name(to);
        EXPECT_EQ(rig.tree_at(to, into + "/tree (2)"), qmt::sample_tree()) << qmt::kind_name(to);
        EXPECT_EQ(answered("replace")["filesProcessed"], 3) << qmt::kind_name(to);
        // The merge processes three files but leaves four: a.txt is overwritten, b.txt and
        // sub/c.txt are new, and mine.txt is kept because the source has nothing of that name.
        auto merged = qmt::sample_tree();
        merged["mine.txt"] = "kept";
        EXPECT_EQ(rig.tree_at(to, into + "/tree"), merged) << qmt::kind_name(to);
    }
}

// Three kinds of trouble are tried in turn on each share: a step that is refused, an upload that
// arrives short, and a folder copy that fails on its last file. Each must end without a
// half-written file or a row for something that is not there.
TEST(ShareTransfers, AFailureAfterTheReplacePointLosesNothing) {
    qmt::ShareRig rig({"tree"});
    for (auto to : {Kind::WebDav, Kind::S3}) {
        // The tap sees the connector's operations by name. A fault function that returns an error
        // makes that operation fail, and one that returns nullopt lets it pass, so a single step
        // can be broken while the others run against the real server.
        auto& tap = to == Kind::WebDav ? rig.dav_tap : rig.s3_tap;
        std::string into = std::string("keep_") + qmt::kind_name(to);
        rig.make_folder(to, into);
        rig.put(to, into + "/a.txt", "old bytes");
        auto id = rig.row_id(Kind::Local, "tree/a.txt");
        Json args{{"fileIds", {id}},
                  {"destination", rig.destination(to, into)},
                  {"conflictResolutions", {{rig.folder_path(Kind::Local, "tree/a.txt"), "replace"}}}};
        // S3 has no temporary name to move: its PUT goes straight to the target.
        auto steps =
            to == Kind::WebDav ? std::vector<std::string>{"upload", "move"} : std::vector<std::string>{"upload"};
        for (const auto& step : steps) {
            tap->set_fault(
                [step](const std::string& op, const std::string&) -> std::optional<network::types::NetworkError> {
                    if (op == step) return network::types::NetworkError::permission_denied("injected");
                    return std::nullopt;
                });
            // With "replace" already answered, the command goes past the conflict check to the
            // upload. On WebDAV the new bytes go to a temporary name first, so a refused "move"
            // fails after a complete upload, and the exact tree comparison would show the
            // temporary file if it stayed.
            auto answer = answer_of(rig, "copy_files_to", args);
            EXPECT_EQ(answer["type"], "error") << step << answer.dump();
            // The old file is whole and no temporary object is left beside it.
            EXPECT_EQ(rig.tree_at(to, into), (qmt::Tree{{"a.txt", "old bytes"}})) << qmt::kind_name(to) << " " << step;
        }
        // Bytes lost on the way are found: on WebDAV before they replace the
        // old file; on S3, where the PUT itself replaced it, the short object
        // is removed and the message says so.
        tap->clear();
        // The source holds "alpha", five bytes, and the tap lets four arrive, hence "4 != 5" in
        // both messages. The upload itself reports no error here; the loss is found by comparing
        // the size on the share with the size sent.
        tap->set_short_uploads(true);
        auto short_copy = answer_of(rig, "copy_files_to", args);
        if (to == Kind::WebDav) {
            EXPECT_EQ(short_copy["message"], "Upload verification failed: size mismatch (4 != 5)") << short_copy.dump();
            EXPECT_EQ(rig.tree_at(to, into), (qmt::Tree{{"a.txt", "old bytes"}}));
        } else {
            EXPECT_EQ(short_copy["message"], "Upload verification failed: size mismatch (4 != 5); the incomplete "
                                             "upload was removed from the share")
                << short_copy.dump();
            EXPECT_EQ(rig.tree_at(to, into), qmt::Tree{});
            // The short object had taken the old file's place and was then removed, so the folder
            // is empty. Putting the file back gives both kinds the same starting point for the
            // folder copy below.
            rig.put(to, into + "/a.txt", "old bytes");
        }
        tap->set_short_uploads(false);
        // A new folder whose third file fails is removed again, rows and all.
        int uploads = 0;
        tap->set_fault(
            [&uploads](const std::string& op, const std::string&) -> std::optional<network::types::NetworkError> {
                // The counter goes up only for uploads, because the name is tested first. The
                // first two files get through and the third, the last of the tree, is refused, so
                // the cleanup has two finished uploads to take back. The expected result is
                // "error", not partial_success.
                if (op == "upload" && ++uploads == 3)
                    return network::types::NetworkError::permission_denied("injected");
                return std::nullopt;
            });
        auto answer = answer_of(rig, "copy_folder_to", folder_args(rig, Kind::Local, "tree", to, into));
        EXPECT_EQ(answer["type"], "error") << answer.dump();
        EXPECT_FALSE(rig.exists(to, into + "/tree/a.txt")) << qmt::kind_name(to);
        EXPECT_TRUE(rig.rows_at(to, into + "/tree").empty()) << qmt::kind_name(to);
        // The fault function refers to `uploads`, which ends with this round of the loop, so it
        // has to be taken out of the tap first.
        tap->clear();
    }
}

// A timeout after a move leaves it open whether the share carried it out. Sending it again could
// fail because the source is already gone, so the command must look at the share and accept the
// move it finds done. Counting "move" calls proves that no second one was sent.
TEST(ShareTransfers, AMoveWhoseAnswerIsLostIsConfirmedByTheShareNotSentAgain) {
    qmt::ShareRig rig({"tree", "lost"});
    for (auto kind : {Kind::WebDav, Kind::S3}) {
        auto& tap = kind == Kind::WebDav ? rig.dav_tap : rig.s3_tap;
        int moves = 0;
        tap->set_fault(
            [&moves](const std::string& op, const std::string&) -> std::optional<network::types::NetworkError> {
                // "move" is reported when the request goes out and "moved" once it has been
                // carried out. Failing the second one loses the answer but not the effect. Since
                // just the first move is hit, a repeated one would get its answer and be seen only
                // in the count.
                if (op == "move") ++moves;
                if (op == "moved" && moves == 1) return network::types::NetworkError::timed_out("answer lost");
                return std::nullopt;
            });
        std::string into = std::string("confirmed_") + qmt::kind_name(kind);
        rig.make_folder(kind, into);
        // The verified upload's last step (WebDAV only: S3 uploads in place),
        // then a move of a file within the share.
        auto copied = answer_of(
            rig, "copy_files_to",
            {{"fileIds", {rig.row_id(Kind::Local, "tree/a.txt")}}, {"destination", rig.destination(kind, into)}});
        EXPECT_EQ(copied["type"], "success") << copied.dump();
        // On WebDAV the verified upload ends with a move from the temporary name to the real one,
        // so the lost answer strikes there. S3 makes no such move, and its copy runs undisturbed.
        EXPECT_EQ(moves, kind == Kind::WebDav ? 1 : 0) << qmt::kind_name(kind);
        // Starting again from zero makes the next command's first move lose its answer too, on
        // both kinds.
        moves = 0;
        auto file = rig.row_id(kind, "lost/b.txt");
        auto moved =
            answer_of(rig, "move_files_to", {{"fileIds", {file}}, {"destination", rig.destination(kind, into)}});
        EXPECT_EQ(moved["type"], "success") << moved.dump();
        EXPECT_EQ(moves, 1) << qmt::kind_name(kind);
        EXPECT_EQ(rig.tree_at(kind, into), (qmt::Tree{{"a.txt", "alpha"}, {"b.txt", qmt::sample_tree().at("b.txt")}}));
        // The file keeps its id, so the confirmed move is treated as a normal one and its row is
        // not replaced by a new one.
        EXPECT_EQ(rig.row_id(kind, into + "/b.txt"), file);
        tap->clear();
    }
}

TEST(ShareTransfers, CancellingAFolderCopyStopsBeforeTheNextFile) {
    qmt::ShareRig rig({"tree"});
    rig.make_folder(Kind::WebDav, "cancel");
    // The first upload asks for the operation to stop, as the user's cancel would.
    rig.dav_tap->set_on_upload([&](const std::string&) {
        // The test cannot know the operation's id beforehand, as answer_of returns when the
        // command is over. It is read from the progress events sent so far, which means that at
        // least one must come before the first upload. The result of the cancel call does not
        // matter here.
        for (const auto& event : rig.f.sink->events())
            if (event.name == "file-operation-progress")
                (void)rig.f.invoke("cancel_operation", {{"operationId", event.payload["operationId"]}});
    });
    auto answer = answer_of(rig, "copy_folder_to", folder_args(rig, Kind::Local, "tree", Kind::WebDav, "cancel"));
    EXPECT_EQ(answer["message"], "Operation cancelled") << answer.dump();
    // One upload was already under way when the cancel came. The folder must still be gone
    // afterwards, so cancelling takes back what has been written and does not merely stop.
    EXPECT_FALSE(rig.exists(Kind::WebDav, "cancel/tree"));
    EXPECT_TRUE(rig.rows_at(Kind::WebDav, "cancel").empty());
    EXPECT_EQ(rig.tree_at(Kind::Local, "tree"), qmt::sample_tree());
    // Later events overwrite earlier ones, which leaves the status of the last event. That one
    // must say "cancelled", so that whoever follows the progress learns how the operation ended.
    std::string last_status;
    for (const auto& event : rig.f.sink->events())
        if (event.name == "file-operation-progress") last_status = event.payload["status"];
    EXPECT_EQ(last_status, "cancelled");
}

TEST(ShareTransfers, UnsafeNamesFromAShareAreLeftBehindWithAReason) {
    qmt::ShareRig rig({"tree"});
    // These entries are added to the listing of "/tree" and have no object behind them in the
    // bucket. Used as local names, ".." would lead out of the target folder, "x/y" would create a
    // folder nobody listed, and an empty name would mean the folder itself.
    for (const char* name : {"..", "x/y", ""})
        rig.s3_tap->add_listed("/tree", {std::string("/tree/") + name, name, false, 3, 0});
    rig.make_folder(Kind::Local, "safe");
    auto answer = answer_of(rig, "move_folder_to", folder_args(rig, Kind::S3, "tree", Kind::Local, "safe"));
    EXPECT_EQ(answer["type"], "partial_success") << answer.dump();
    EXPECT_EQ(answer["filesProcessed"], 3);
    // The three added entries fail one by one while the three real files arrive. The tree
    // comparison below then shows that nothing else was written under "safe/tree".
    ASSERT_EQ(answer["failed"].size(), 3u);
    for (const auto& failure : answer["failed"])
        EXPECT_TRUE(failure["error"].get<std::string>().starts_with("Unsafe name")) << failure.dump();
    EXPECT_EQ(rig.tree_at(Kind::Local, "safe/tree"), qmt::sample_tree());
    EXPECT_FALSE(fs::exists(fs::path(rig.folder_path(Kind::Local, "safe")) / "x"));
    // Only what arrived left the share.
    EXPECT_FALSE(rig.exists(Kind::S3, "tree/a.txt"));
    EXPECT_TRUE(rig.rows_at(Kind::S3, "tree").empty());
}

// A share folder's new name passes the same rules as every other, and its
// root is refused as a local source's root is.
TEST(ShareTransfers, ShareFolderRenamesCheckTheNameAndRefuseTheRoot) {
    qmt::ShareRig rig({"tree"});
    // Each case is a name and the exact message it must bring. The names break one rule each, so a
    // message can be traced to its rule. After them the rows under "tree" are compared once to
    // show that no attempt renamed anything.
    const struct {
        const char* name;
        const char* message;
    } cases[] = {{"", "Filename cannot be empty"},
                 {" lead", "Filename cannot start or end with a space"},
                 {"a:b", "Filename cannot contain ':'"}};
    for (auto kind : {Kind::WebDav, Kind::S3}) {
        SCOPED_TRACE(qmt::kind_name(kind));
        for (const auto& c : cases) {
            auto answer = answer_of(rig, "rename_folder",
                                    {{"sourceId", rig.source(kind)}, {"folderPath", "/tree"}, {"newName", c.name}});
            EXPECT_EQ(answer["type"], "error") << c.name;
            EXPECT_EQ(answer["message"], c.message) << answer.dump();
        }
        EXPECT_EQ(rig.rows_at(kind, "tree"), qmt::keys_of(qmt::sample_tree()));
        // The new name "x" is valid, so the refusal can come only from the folder being the root.
        // It has its own type, source_root, and carries the source's name for the message.
        auto root =
            answer_of(rig, "rename_folder", {{"sourceId", rig.source(kind)}, {"folderPath", "/"}, {"newName", "x"}});
        EXPECT_EQ(root["type"], "source_root") << root.dump();
        std::string name = root["sourceName"];
        if (kind == Kind::S3) {
            EXPECT_EQ(name, "Bucket");
        }
        EXPECT_FALSE(name.empty());
        EXPECT_NE(root["message"].get<std::string>().find("\"" + name + "\" is one of your Sources"), std::string::npos)
            << root.dump();
    }
}

// In SQL LIKE an underscore matches any one character, and SQLite's LIKE ignores ASCII case by
// default. A pattern such as "/Re_ports/%" would therefore catch "ReXports" and "RE_PORTS" as
// well. Rename, move and delete each change the rows of a whole subtree, so the two neighbours are
// compared after the rename and again after the delete.
TEST(ShareTransfers, SubtreesOfSharesMatchByExactPrefix) {
    qmt::ShareRig rig({"Re_ports", "ReXports", "RE_PORTS"});
    for (auto kind : {Kind::WebDav, Kind::S3}) {
        auto renamed = answer_of(rig, "rename_folder",
                                 {{"sourceId", rig.source(kind)}, {"folderPath", "/Re_ports"}, {"newName", "Done"}});
        EXPECT_EQ(renamed["type"], "success") << renamed.dump();
        EXPECT_EQ(rig.rows_at(kind, "Done"), qmt::keys_of(qmt::sample_tree())) << qmt::kind_name(kind);
        EXPECT_TRUE(rig.rows_at(kind, "Re_ports").empty());
        for (const char* untouched : {"ReXports", "RE_PORTS"})
            EXPECT_EQ(rig.rows_at(kind, untouched), qmt::keys_of(qmt::sample_tree())) << untouched;
        rig.make_folder(kind, "into");
        auto moved = answer_of(rig, "move_folder_to", folder_args(rig, kind, "Done", kind, "into"));
        EXPECT_EQ(moved["type"], "success") << moved.dump();
        // Deleting "into" takes "into/Done" with it, so the delete has to match rows one level
        // further down than the folder it names.
        auto removed =
            answer_of(rig, "delete_network_folder", {{"sourceId", rig.source(kind)}, {"folderPath", "/into"}});
        EXPECT_EQ(removed["type"], "success") << removed.dump();
        for (const char* untouched : {"ReXports", "RE_PORTS"})
            EXPECT_EQ(rig.rows_at(kind, untouched), qmt::keys_of(qmt::sample_tree())) << untouched;
    }
}

TEST(ShareTransfers, AFailedRowRewriteRebuildsTheMovedRowsFromTheShare) {
    qmt::ShareRig rig({"tree"});
    rig.make_folder(Kind::WebDav, "moved");
    // The trigger refuses each update that would give a row a path under "/moved/", so the move
    // succeeds on the share and then fails in the catalogue. It does not fire on inserts, which
    // leaves a way to write the rows anew from what the share lists.
    rig.f.exec("CREATE TRIGGER refuse_rewrite BEFORE UPDATE OF path ON files WHEN NEW.path LIKE '/moved/%' "
               "BEGIN SELECT RAISE(ABORT, 'injected'); END");
    auto answer = answer_of(rig, "move_folder_to", folder_args(rig, Kind::WebDav, "tree", Kind::WebDav, "moved"));
    EXPECT_EQ(answer["type"], "success") << answer.dump();
    EXPECT_EQ(rig.rows_at(Kind::WebDav, "moved/tree"), qmt::keys_of(qmt::sample_tree()));
    EXPECT_TRUE(rig.rows_at(Kind::WebDav, "tree").empty());
    auto id = rig.source(Kind::WebDav);
    // Rebuilding removes rows and adds others. The stored counter must agree with the rows
    // afterwards, as it does after an ordinary move.
    EXPECT_EQ(rig.f.count(fmt::format("SELECT file_count FROM sources WHERE id = {}", id)),
              rig.f.count(fmt::format("SELECT COUNT(*) FROM files WHERE source_id = {}", id)));
}

// The tree is loop/one.txt, loop/sub/two.txt and loop/sub/back, a link to "..", which is "loop"
// again. Followed without a check, it would give loop/sub/back/sub/back and so on without end.
TEST(ShareTransfers, ALinkCycleInAnUploadedTreeIsEnteredOnce) {
    qmt::ShareRig rig({"tree"});
    fs::path loop = rig.f.tree.path() / "outside" / "loop";
    fs::create_directories(loop / "sub");
    std::ofstream(loop / "one.txt") << "1";
    std::ofstream(loop / "sub" / "two.txt") << "2";
    fs::create_directory_symlink("..", loop / "sub" / "back");
    fs::path single = rig.f.tree.path() / "outside" / "single.txt";
    std::ofstream(single) << "single";
    rig.make_folder(Kind::WebDav, "cycle");
    // A folder, a single file and a path that does not exist go in one request. The folder keeps
    // its own name below "cycle", the single file lies directly in it, and the missing path must
    // not stop the other two.
    Json dropped = {loop.string(), single.string(), (rig.f.tree.path() / "outside" / "missing.txt").string()};
    auto answer =
        answer_of(rig, "import_external_files_to_network",
                  {{"sourceId", rig.source(Kind::WebDav)}, {"folderPath", "/cycle/"}, {"sourcePaths", dropped}});
    EXPECT_EQ(answer["type"], "partial_success") << answer.dump();
    EXPECT_EQ(answer["filesProcessed"], 3);
    ASSERT_EQ(answer["failed"].size(), 2u) << "the link back up and the missing file";
    // Failures come in the order of the dropped paths: the link inside "loop" is entry 0 and the
    // missing file, dropped last, is entry 1.
    EXPECT_EQ(answer["failed"][1]["error"], "File not found");
    EXPECT_EQ(rig.tree_at(Kind::WebDav, "cycle"),
              (qmt::Tree{{"loop/one.txt", "1"}, {"loop/sub/two.txt", "2"}, {"single.txt", "single"}}));
    EXPECT_EQ(rig.rows_at(Kind::WebDav, "cycle"),
              (std::vector<std::string>{"loop/one.txt", "loop/sub/two.txt", "single.txt"}));
}

TEST(ShareTransfers, ShareFilesAreDeletedAndRenamedOnTheirShares) {
    qmt::ShareRig rig({"tree"});
    auto dav_file = rig.row_id(Kind::WebDav, "tree/a.txt");
    auto s3_file = rig.row_id(Kind::S3, "tree/a.txt");
    // One command deletes files on two different shares, so the ids have to be sorted out by
    // source and each sent to its own server.
    auto deleted = answer_of(rig, "delete_files", {{"fileIds", {dav_file, s3_file}}});
    EXPECT_EQ(deleted["type"], "success") << deleted.dump();
    EXPECT_EQ(deleted["filesProcessed"], 2);
    for (auto kind : {Kind::WebDav, Kind::S3}) {
        EXPECT_FALSE(rig.exists(kind, "tree/a.txt")) << qmt::kind_name(kind);
        EXPECT_EQ(rig.rows_at(kind, "tree"), (std::vector<std::string>{"b.txt", "sub/c.txt"}));
        auto file = rig.row_id(kind, "tree/b.txt");
        auto rename = [&](const char* name) {
            return answer_of(rig, "rename_file", {{"fileId", file}, {"newName", name}});
        };
        EXPECT_EQ(rename("x/y")["type"], "error") << "a name is one segment";
        // Renaming a file to the name it already has succeeds. The name is taken, but by the file
        // itself, which must not count as a conflict.
        EXPECT_EQ(rename("b.txt")["type"], "success");
        auto renamed = rename("renamed.txt");
        EXPECT_EQ(renamed["newPath"], "/tree/renamed.txt") << renamed.dump();
        // The row keeps its id through the rename, which is why the lambda can go on using the
        // same `file` for the next attempt.
        EXPECT_EQ(rig.row_id(kind, "tree/renamed.txt"), file);
        EXPECT_EQ(rig.tree_at(kind, "tree"), (qmt::Tree{{"renamed.txt", qmt::sample_tree().at("b.txt")},
                                                        {"sub/c.txt", qmt::sample_tree().at("sub/c.txt")}}));
        rig.put(kind, "tree/taken.txt", "t");
        EXPECT_EQ(rename("taken.txt")["type"], "conflict");
    }
}

TEST(ShareTransfers, BatchRenamesReachShareFilesBesideLocalOnes) {
    qmt::ShareRig rig({"tree"});
    auto local = rig.row_id(Kind::Local, "tree/a.txt");
    auto dav = rig.row_id(Kind::WebDav, "tree/a.txt");
    auto s3 = rig.row_id(Kind::S3, "tree/a.txt");
    // The third rename is meant to fail: the S3 tree already has a b.txt. It comes last and must
    // cost neither of the other two, so the result is two processed and one failed, and the S3
    // tree keeps both files with their own bytes.
    Json renames = Json::array({{{"fileId", local}, {"newName", "la.txt"}},
                                {{"fileId", dav}, {"newName", "da.txt"}},
                                {{"fileId", s3}, {"newName", "b.txt"}}});
    auto answer = answer_of(rig, "batch_rename", {{"renames", renames}});
    EXPECT_EQ(answer["type"], "partial_success") << answer.dump();
    EXPECT_EQ(answer["filesProcessed"], 2);
    ASSERT_EQ(answer["failed"].size(), 1u);
    EXPECT_EQ(answer["failed"][0]["fileId"], s3);
    EXPECT_EQ(answer["failed"][0]["error"], "A file named 'b.txt' already exists: /tree/b.txt");
    EXPECT_TRUE(rig.exists(Kind::Local, "tree/la.txt"));
    EXPECT_TRUE(rig.exists(Kind::WebDav, "tree/da.txt"));
    EXPECT_EQ(rig.row_id(Kind::WebDav, "tree/da.txt"), dav);
    EXPECT_EQ(rig.tree_at(Kind::S3, "tree"), qmt::sample_tree());
}

// Gives the digest as lower-case hex, two digits a byte, the form in which it is compared with the
// drive's "sha256" values. SHA-256 fills 32 bytes of the buffer, so the string has 64 characters;
// without the padding a byte such as 0x0a would give one digit and shift the rest.
std::string sha256_of(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string out;
    for (unsigned i = 0; i < length; ++i) out += fmt::format("{:02x}", digest[i]);
    return out;
}

// The drive is set up first: tokens, a source row, its folders and files, and catalogue rows for
// those files. Then one file and one whole folder go each way between drive and share. Shares are
// read back byte for byte, the drive by its checksums.
TEST(ShareTransfers, CloudDrivesAndSharesMeetThroughStaging) {
    qmt::ShareRig rig({"tree"});
    qmt::CloudFake fake;
    const std::string account = "dbid:shares-" + std::to_string(getpid());
    fake.accept_tokens({"at-ok"}, {"rt-ok"});
    // The stored tokens are the pair the fake was just told to accept, with an expiry one hour
    // ahead. The process id in the account name keeps parallel runs from sharing an entry.
    ASSERT_TRUE(cloud::credentials::store_tokens(account, "at-ok", "rt-ok", std::time(nullptr) + 3600));
    auto box = persistence::sources::insert_cloud_source(rig.f.cat.db(), "Box", models::source::CloudProvider::Dropbox,
                                                         account, std::nullopt)
                   ->id;
    Json entries = Json::array({{{"path", "/In"}, {"folder", true}},
                                {{"path", "/Out"}, {"folder", true}},
                                {{"path", "/In/sub"}, {"folder", true}}});
    for (const auto& [relative, content] : qmt::sample_tree())
        entries.push_back({{"path", "/In/" + relative}, {"content", content}});
    fake.control("/_fake/drive", Json{{"entries", entries}});
    std::vector<models::change_item::ChangeItem> changes;
    // The rows are built from what the fake reports, because the ids come from there. Folders are
    // left out, and the name is the part after the last slash, so "/In/sub/c.txt" gives "c.txt".
    // Without these rows there would be no file id to copy from.
    for (const auto& e : fake.entries()) {
        if (e["folder"]) continue;
        std::string path = e["path"];
        changes.push_back({e["id"], path.substr(path.rfind('/') + 1), path, std::nullopt, e["size"].get<std::int64_t>(),
                           0, false, false});
    }
    cloud::sync::SyncCounters counters;
    ASSERT_TRUE(cloud::sync::apply_change_batch(rig.f.cat.db(), *rig.f.sink, box, changes, nullptr, counters));
    Json drive_out{{"type", "cloud"},
                   {"provider", "dropbox"},
                   {"accountId", account},
                   {"folderId", "/Out"},
                   {"folderPath", "/Out"}};
    // Maps each drive file below the prefix to its checksum. The prefix is cut off, so it has to
    // end in a slash: with "/Out/tree/" the file "/Out/tree/sub/c.txt" becomes "sub/c.txt", the
    // same key as in `expected`.
    auto drive_sums = [&](const std::string& prefix) {
        std::map<std::string, std::string> sums;
        for (const auto& e : fake.entries())
            if (!e["folder"] && e["path"].get<std::string>().starts_with(prefix))
                sums[e["path"].get<std::string>().substr(prefix.size())] = e["sha256"];
        return sums;
    };
    std::map<std::string, std::string> expected;
    for (const auto& [relative, content] : qmt::sample_tree()) expected[relative] = sha256_of(content);

    // A drive file onto a share, and a share file onto the drive.
    auto from_drive = rig.f.count(fmt::format("SELECT id FROM files WHERE source_id = {} AND path = '/In/a.txt'", box));
    rig.make_folder(Kind::WebDav, "fromdrive");
    auto up = answer_of(rig, "copy_files_to",
                        {{"fileIds", {from_drive}}, {"destination", rig.destination(Kind::WebDav, "fromdrive")}});
    EXPECT_EQ(up["type"], "success") << up.dump();
    EXPECT_EQ(rig.tree_at(Kind::WebDav, "fromdrive"), (qmt::Tree{{"a.txt", "alpha"}}));
    auto to_drive = answer_of(rig, "copy_files_to",
                              {{"fileIds", {rig.row_id(Kind::S3, "tree/b.txt")}}, {"destination", drive_out}});
    EXPECT_EQ(to_drive["type"], "success") << to_drive.dump();
    EXPECT_EQ(drive_sums("/Out/").at("b.txt"), expected.at("b.txt"));

    // Whole folders both ways.
    Json folder_to_drive = folder_args(rig, Kind::S3, "tree", Kind::Local, "");
    // The destination that folder_args built is dropped in favour of the drive folder; just the
    // source half of the arguments is wanted.
    folder_to_drive["destination"] = drive_out;
    auto folder_up = answer_of(rig, "copy_folder_to", folder_to_drive);
    EXPECT_EQ(folder_up["type"], "success") << folder_up.dump();
    EXPECT_EQ(drive_sums("/Out/tree/"), expected);
    rig.make_folder(Kind::S3, "fromdrive");
    // Written out by hand because the source is the drive: isCloud is true and cloudFolderId names
    // the folder to read. The folder keeps its name, so the files are expected under
    // "fromdrive/In".
    Json folder_from_drive{{"sourceId", box},
                           {"folderPath", "/In"},
                           {"destination", rig.destination(Kind::S3, "fromdrive")},
                           {"isCloud", true},
                           {"cloudFolderId", "/In"}};
    auto folder_down = answer_of(rig, "copy_folder_to", folder_from_drive);
    EXPECT_EQ(folder_down["type"], "success") << folder_down.dump();
    EXPECT_EQ(rig.tree_at(Kind::S3, "fromdrive/In"), qmt::sample_tree());
    EXPECT_EQ(rig.rows_at(Kind::S3, "fromdrive/In"), qmt::keys_of(qmt::sample_tree()));
    cloud::credentials::delete_credential(account);
}

} // namespace
