// The path rules of share transfers: remote joins, the one-segment name
// check, and the local file count that must end on a link cycle.

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "helpers/temp_dir.hpp"
#include "operations/network_ops/endpoint.hpp"
#include "operations/network_ops/staging.hpp"

using namespace quillmoor::operations::network_ops;
namespace fs = std::filesystem;

TEST(NetworkPaths, JoinRemoteTrimsOnlyTheParentsOuterSlashes) {
    struct Case {
        const char* parent;
        const char* name;
        const char* joined;
    };
    for (const auto& c :
         {Case{"", "a.txt", "/a.txt"}, Case{"/", "a.txt", "/a.txt"}, Case{"///", "a.txt", "/a.txt"},
          Case{"/docs/", "a.txt", "/docs/a.txt"}, Case{"docs", "a.txt", "/docs/a.txt"}, Case{"/a//b/", "c", "/a//b/c"}})
        EXPECT_EQ(join_remote(c.parent, c.name), c.joined) << c.parent;
}

TEST(NetworkPaths, ANameMustBeOneSafeSegment) {
    for (const char* name : {"a.txt", "...", "a\\b", ".hidden", "name with spaces"})
        EXPECT_TRUE(is_safe_name(name)) << name;
    for (std::string name : {std::string(""), std::string("."), std::string(".."), std::string("a/b"),
                             std::string("/x"), std::string("a\0b", 3)})
        EXPECT_FALSE(is_safe_name(name)) << name;
    EXPECT_EQ(last_name("/a/b\\c"), "b\\c");
    EXPECT_EQ(parent_of_remote("/a/b"), "/a");
    EXPECT_EQ(parent_of_remote("/a"), "");
}

TEST(NetworkPaths, CountingFilesFollowsLinksButEntersEachFolderOnce) {
    quillmoor::testing::TempDir dir;
    fs::path root = dir.path() / "root";
    fs::create_directories(root / "sub" / "empty");
    std::ofstream(root / "one.txt") << "1";
    std::ofstream(root / "sub" / "two.txt") << "2";
    fs::create_directory_symlink("..", root / "sub" / "back");
    EXPECT_EQ(walk_count_files(root), 2u);
    EXPECT_EQ(walk_count_files(dir.path() / "missing"), 0u);
}

TEST(NetworkPaths, AStagingFolderIsPrivateAndGoesWithItsContents) {
    fs::path seen;
    {
        auto staging = StagingFolder::create("quillmoor_netfolder_7_");
        ASSERT_TRUE(staging) << staging.error();
        seen = staging->path();
        EXPECT_TRUE(seen.filename().string().starts_with("quillmoor_netfolder_7_"));
        EXPECT_EQ(fs::status(seen).permissions() & fs::perms::all, fs::perms::owner_all);
        std::ofstream(seen / "inside.txt") << "x";
    }
    EXPECT_FALSE(fs::exists(seen));
}
