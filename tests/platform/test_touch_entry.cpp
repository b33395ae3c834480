#include <cerrno>
#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "helpers/temp_dir.hpp"
#include "platform/sys_files.hpp"

namespace quillmoor::platform::sys {

namespace {

namespace fs = std::filesystem;

// An installed tree is touched after an update so that launchers see it changed.
TEST(TouchEntry, AFolderTakesTheTimeOfNowAndAMissingPathFails) {
    testing::TempDir dir;
    fs::path tree = dir / "tree";
    fs::create_directory(tree);
    auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    fs::last_write_time(tree, long_ago);

    ASSERT_TRUE(touch_entry(tree.string()));
    auto age = fs::file_time_type::clock::now() - fs::last_write_time(tree);
    EXPECT_LT(age, std::chrono::hours(1));

    auto missing = touch_entry((dir / "gone").string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().errno_code, ENOENT);
}

} // namespace

} // namespace quillmoor::platform::sys
