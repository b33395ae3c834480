#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>

#include <sys/wait.h>
#include <unistd.h>

#include "helpers/temp_dir.hpp"
#include "operations/local/folder_copy_journal.hpp"
#include "operations/local/folders.hpp"

namespace quillmoor::operations::local {
namespace {

namespace fs = std::filesystem;

// The records are process-wide: each test points them at its own folder and
// takes them away again. An earlier run is a child process that ends.
class FolderCopyJournal : public ::testing::Test {
protected:
    void SetUp() override {
        set_folder_copy_journal_folder(m_data.path());
        fs::create_directories(m_files / "from" / "sub");
        std::ofstream(m_files / "from" / "a.txt") << "a";
        std::ofstream(m_files / "from" / "sub" / "b.txt") << "b";
    }
    void TearDown() override { set_folder_copy_journal_folder({}); }

    // Runs `work` in a process that then ends as a crash would end it, or normally.
    static void in_earlier_run(const std::function<void()>& work, bool killed) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            work();
            if (killed) raise(SIGKILL);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
    }

    std::string file(const char* name) const { return (m_files / name).string(); }

    testing::TempDir m_data;
    testing::TempDir m_files;
};

TEST_F(FolderCopyJournal, CopiesThatEndWholeLeaveNothingToTell) {
    in_earlier_run(
        [&] {
            (void)copy_folder(file("from"), file("copy"));
            (void)move_folder(file("copy"), file("moved"));
            fs::create_directories(m_files / "into");
            (void)merge_folder(file("from"), file("into"));
        },
        false);
    ASSERT_TRUE(fs::exists(m_files / "moved" / "sub" / "b.txt"));
    ASSERT_TRUE(fs::exists(m_files / "into" / "sub" / "b.txt"));
    EXPECT_TRUE(take_unfinished_folder_copies().empty());
}

TEST_F(FolderCopyJournal, AFailedOrKilledCopyIsToldOnceAtTheNextStart) {
    // The merge fails midway: a file stands where the source has a folder.
    fs::create_directories(m_files / "into");
    std::ofstream(m_files / "into" / "sub") << "in the way";
    in_earlier_run([&] { EXPECT_FALSE(merge_folder(file("from"), file("into")).has_value()); }, false);
    // Killed while copying: the record is there before the first entry is copied.
    in_earlier_run([&] { FolderCopyRecord copying(file("from"), file("killed")); }, true);

    auto told = take_unfinished_folder_copies();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].from, file("from"));
    EXPECT_EQ(told[0].to, file("into"));
    EXPECT_EQ(told[1].to, file("killed"));
    EXPECT_TRUE(take_unfinished_folder_copies().empty()) << "told once";
}

TEST_F(FolderCopyJournal, CopiesStillRunningAreNotTold) {
    FolderCopyRecord mine(file("from"), file("mine"));
    EXPECT_TRUE(take_unfinished_folder_copies().empty());
    // The next start, once this process is gone, finds it; finished, nothing is left.
    mine.finished();
    EXPECT_TRUE(fs::is_empty(m_data / "unfinished-folder-copies"));
}

} // namespace
} // namespace quillmoor::operations::local
