/*
 * Checks the on-disk mark that tells a later start that copies may have left partial files. A copy
 * or an open hold sets the mark, and it stays after the work ends until a clear finds no copy
 * open. The fixture keeps the mark in one temporary folder and the copied files in another.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "helpers/temp_dir.hpp"
#include "operations/local/file_transfer.hpp"
#include "operations/local/partial_copy_mark.hpp"

namespace quillmoor::operations::local {
namespace {

namespace fs = std::filesystem;

// The mark is process-wide: each test points it at its own folder and takes it away again.
class PartialCopyMark : public ::testing::Test {
protected:
    void SetUp() override { set_partial_copy_mark_folder(m_data.path()); }
    void TearDown() override {
        // Clears while the mark folder is still set; after the next call the mark could not be
        // found there.
        clear_partial_copy_mark_if_idle();
        set_partial_copy_mark_folder({});
    }
    testing::TempDir m_data;
    testing::TempDir m_files;
};

TEST_F(PartialCopyMark, ACopyLeavesTheMarkUntilAnIdleClear) {
    EXPECT_FALSE(partial_copy_mark_left());
    std::ofstream(m_files / "a.txt") << "bytes";
    ASSERT_TRUE(copy_file((m_files / "a.txt").string(), (m_files / "b.txt").string(), ExistingTarget::Fail,
                          platform::sys::CopyMetadata::ModeAndTimes)
                    .has_value());
    // A crash from here on would leave the mark for the next start, naming the folder.
    EXPECT_TRUE(partial_copy_mark_left());
    // The mark records the folder that receives the copy, not the file's own path.
    EXPECT_EQ(partial_copy_mark_folders(), std::vector<std::string>{m_files.path().string()});
    clear_partial_copy_mark_if_idle();
    EXPECT_FALSE(partial_copy_mark_left());
}

TEST_F(PartialCopyMark, AnOpenCopyKeepsTheMarkThroughAClear) {
    {
        // The hold lasts until the end of this block, so the clear inside it must do nothing and
        // the one after it must succeed.
        PartialCopyHold open_copy(m_files.path().string());
        EXPECT_TRUE(partial_copy_mark_left());
        clear_partial_copy_mark_if_idle();
        EXPECT_TRUE(partial_copy_mark_left());
    }
    clear_partial_copy_mark_if_idle();
    EXPECT_FALSE(partial_copy_mark_left());
}

TEST_F(PartialCopyMark, AMarkOfAnEarlierRunIsSeenAndCleared) {
    // Creates the mark by hand, without any copy in this test, so it can only be noticed by
    // looking at the disk.
    std::ofstream(m_data / "partial-copies-unfinished");
    EXPECT_TRUE(partial_copy_mark_left());
    clear_partial_copy_mark_if_idle();
    EXPECT_FALSE(fs::exists(m_data / "partial-copies-unfinished"));
}

} // namespace
} // namespace quillmoor::operations::local
