/*
 * Checks how file operations turn what happened into the answer and the wording the user gets, and
 * how they read the paths and choices they are given. Most tests hand made-up outcomes, conflicts
 * or paths straight to the helper functions and compare the results, with no catalogue or server
 * involved. Two work on real temporary folders: one moves a file whose source cannot be removed,
 * the other resolves a destination folder that may already exist. Each test sets up its own data,
 * so their order does not matter.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "commands/file_operations/batch_steps.hpp"
#include "commands/file_operations/local_folder_dest.hpp"
#include "commands/file_operations/outcomes.hpp"
#include "commands/file_operations/remote_root.hpp"
#include "helpers/fs_fixtures.hpp"
#include "helpers/temp_dir.hpp"
#include "operations/local/file_transfer.hpp"

#include <sys/stat.h>

namespace quillmoor::commands::file_operations {
namespace {

using operations::types::ResolutionChoice;
using T = DeleteFolderResult::Type;

// A move across file systems whose source stays behind says so in the words
// every route of "move_files_to" uses; the copy stays at the target.
TEST(OperationOutcomes, AMoveWhoseSourceCannotBeRemovedSaysSo) {
    testing::TempDir disk;
    testing::TempDir shm(testing::SHM_BASE);
    std::filesystem::create_directories(shm / "locked");
    // The file has to be written before its folder loses write permission.
    testing::write_file(shm / "locked" / "f", "x");
    testing::give_to_unprivileged(shm.path());
    testing::give_to_unprivileged(disk.path());
    ::chmod((shm / "locked").c_str(), 0555);
    // Root ignores permission bits and would remove the source all the same, so the move runs
    // unprivileged. In a folder with mode 0555 the file can be read and copied but not unlinked.
    // The result tells the failures apart: 1 means the move succeeded, 2 that the text was wrong.
    int outcome = testing::run_unprivileged([&] {
        auto moved =
            operations::local::move_file(shm / "locked" / "f", disk / "f", operations::local::ExistingTarget::Fail);
        if (moved) return 1;
        auto text = move_failure_text(moved.error(), "/d/f");
        bool says_both = text.starts_with("Failed to remove source: ") && text.ends_with("two copies)");
        return says_both ? 0 : 2;
    });
    ::chmod((shm / "locked").c_str(), 0755);
    EXPECT_EQ(outcome, 0);
    EXPECT_EQ(testing::read_file(disk / "f"), "x");
}

TEST(OperationOutcomes, UnresolvedConflictsAnswerOrBecomeFailures) {
    std::vector<ConflictInfo> conflicts = {{"/s/report.pdf", "/a/b/report.pdf"}};
    std::vector<FailedFile> failures;
    // With 0 as the second argument the conflicts come back as the answer, still open to be
    // resolved, and no failure is recorded.
    auto answer = unresolved_conflicts(conflicts, 0, "op_3", failures);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->type, OperationResult::Type::Conflicts);
    EXPECT_EQ(answer->operation_id, "op_3");
    EXPECT_TRUE(failures.empty());

    // With 2 there is no conflict answer any more: each conflict is added to the failures under
    // its source path.
    EXPECT_FALSE(unresolved_conflicts(conflicts, 2, "op_3", failures));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].path, "/s/report.pdf");
    EXPECT_EQ(failures[0].error,
              "\"report.pdf\" already exists at the destination and was left alone \xE2\x80\x94 retry to resolve it");
    // Without conflicts there is nothing to answer, even at 0.
    EXPECT_FALSE(unresolved_conflicts({}, 0, "op_3", failures));
}

TEST(OperationOutcomes, FolderBatchSummaries) {
    auto outcome = [](T type, std::string message = "") { return DeleteFolderResult{type, "", std::move(message)}; };
    // No outcomes count as a success, a mix gives a partial success, and failures alone give an
    // error. The error joins the distinct messages: five different ones show the first three "and
    // 2 more", two equal ones show a single text.
    struct Case {
        std::vector<std::pair<std::string, DeleteFolderResult>> outcomes;
        const char* json;
    } cases[] = {
        {{}, R"({"type":"success","filesProcessed":0,"newFileIds":[]})"},
        {{{"/a", outcome(T::Success)}, {"/a", outcome(T::NotFound)}},
         R"({"type":"partial_success","filesProcessed":1,"failed":[{"path":"/a","error":"Folder not found"}],"newFileIds":[]})"},
        {{{"/1", outcome(T::Error, "e1")},
          {"/2", outcome(T::Error, "e2")},
          {"/3", outcome(T::Error, "e3")},
          {"/4", outcome(T::Error, "e4")},
          {"/5", outcome(T::Error, "e5")}},
         R"({"type":"error","message":"e1; e2; e3; and 2 more"})"},
        {{{"/1", outcome(T::Error, "same")}, {"/2", outcome(T::Error, "same")}},
         R"({"type":"error","message":"same"})"},
        {{{"/1", outcome(T::NotADirectory)}, {"/2", outcome(T::Error, "x")}},
         R"({"type":"error","message":"Not a folder; x"})"},
    };
    // The dumped text is compared, so the order of the keys counts as well as their values.
    for (const auto& c : cases) EXPECT_EQ(support::json::OrderedJson(folder_batch_result(c.outcomes)).dump(), c.json);
}

TEST(OperationOutcomes, FolderConflictsAndMoveResults) {
    // The first argument chooses the form of the answer: true gives a conflict the user can
    // resolve, false a plain message.
    auto conflict = unresolved_folder_conflict(true, "/src/Photos", "cloud:/Backups", "Photos", "op_1", false);
    ASSERT_EQ(conflict.conflicts.size(), 1u);
    EXPECT_EQ(conflict.conflicts[0].destination_path, "cloud:/Backups/Photos");
    EXPECT_TRUE(conflict.conflicts[0].is_folder);
    EXPECT_FALSE(conflict.conflicts[0].can_replace);
    EXPECT_EQ(unresolved_folder_conflict(false, "/src/Photos", "/d", "Photos", "op_1", true).message,
              "Folder 'Photos' already exists at destination");
    // The third argument is the reason the original could not be removed. With one the move is a
    // partial success that mentions both copies; with none it is a success.
    auto partial = folder_move_result(4, "/src/Photos", "busy");
    EXPECT_EQ(partial.type, OperationResult::Type::PartialSuccess);
    EXPECT_EQ(partial.failed[0].error,
              "Copied to the destination, but the original could not be removed, so there are now two copies: busy");
    EXPECT_EQ(folder_move_result(4, "/src/Photos", std::nullopt).type, OperationResult::Type::Success);
}

TEST(OperationOutcomes, VirtualRootsAndFileSystemRoots) {
    EXPECT_EQ(synthetic_remote_source_id("/cloud-source/7"), 7);
    EXPECT_EQ(synthetic_remote_source_id("/cloud-source/7/"), 7);
    EXPECT_EQ(synthetic_remote_source_id("\\cloud-source\\7"), 7);
    // Only the virtual root itself yields an id: a missing or non-numeric id, or a folder below
    // the root, yields none.
    for (const char* none : {"/cloud-source/", "/cloud-source/x", "/cloud-source/7/Photos", "/cloud-source/-"})
        EXPECT_FALSE(synthetic_remote_source_id(none)) << none;
    EXPECT_TRUE(is_file_system_root("/"));
    EXPECT_TRUE(is_file_system_root("//"));
    EXPECT_TRUE(is_file_system_root("/."));
    EXPECT_FALSE(is_file_system_root(""));
    EXPECT_FALSE(is_file_system_root("/home"));
}

// The window names a share's folders below its virtual root; the share
// knows them from its own "/".
TEST(OperationOutcomes, ShareFoldersReadFromTheVirtualRoot) {
    struct Case {
        const char* given;
        const char* share_path;
    };
    // The id must match as a whole path component: "/cloud-source/71/inbox" begins with the text
    // "/cloud-source/7" but belongs to another id, so it comes back unchanged. Extra slashes after
    // the root shrink to one.
    for (auto [given, share_path] : std::initializer_list<Case>{{"/cloud-source/7", "/"},
                                                                {"/cloud-source/7/", "/"},
                                                                {"/cloud-source/7/inbox", "/inbox"},
                                                                {"/cloud-source/7//a/b", "/a/b"},
                                                                {"/inbox", "/inbox"},
                                                                {"/", "/"},
                                                                {"/cloud-source/71/inbox", "/cloud-source/71/inbox"},
                                                                {"/cloud-source/8/inbox", "/cloud-source/8/inbox"}})
        EXPECT_EQ(share_folder_of(given, 7), share_path) << given;
}

TEST(OperationOutcomes, LocalFolderDestinationsFollowTheAnswer) {
    testing::TempDir dir;
    std::filesystem::create_directory(dir / "Photos");
    using K = LocalFolderDest::Kind;
    EXPECT_EQ(resolve_local_folder_dest(dir / "free", std::nullopt).kind, K::Place);
    EXPECT_EQ(resolve_local_folder_dest(dir / "Photos", std::nullopt).kind, K::Unresolved);
    EXPECT_EQ(resolve_local_folder_dest(dir / "Photos", ResolutionChoice::Skip).kind, K::Skip);
    // "Photos" is taken, so keeping both moves on to "Photos (2)", a new folder with nothing to
    // merge into. Replace, in contrast, merges into the existing folder.
    auto both = resolve_local_folder_dest(dir / "Photos", ResolutionChoice::KeepBoth);
    EXPECT_EQ(both.path, dir / "Photos (2)");
    EXPECT_FALSE(both.merge);
    EXPECT_TRUE(resolve_local_folder_dest(dir / "Photos", ResolutionChoice::Replace).merge);
}

} // namespace
} // namespace quillmoor::commands::file_operations
