#include <gtest/gtest.h>

#include <fstream>

#include <fmt/format.h>

#include "helpers/temp_dir.hpp"
#include "shell/local_assets.hpp"

using namespace quillmoor::shell;
namespace fs = std::filesystem;

namespace {

std::string request_for(const fs::path& path) {
    std::string out = "/";
    for (unsigned char c : path.string()) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.')
            out += static_cast<char>(c);
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

} // namespace

TEST(LocalAssets, ServesFilesBelowAllowedRootsOnly) {
    quillmoor::testing::TempDir tmp;
    fs::create_directories(tmp / "source/sub");
    fs::create_directories(tmp / "sourcery");
    fs::create_directories(tmp / "outside");
    for (const char* f : {"source/sub/a.png", "sourcery/b.png", "outside/secret.txt"}) std::ofstream(tmp / f) << "x";
    fs::create_symlink(tmp / "outside/secret.txt", tmp / "source/link.txt");
    const std::vector<fs::path> roots = {tmp / "source"};

    auto inside = local_asset_path(request_for(tmp / "source/sub/a.png"), roots);
    ASSERT_TRUE(inside);
    EXPECT_EQ(*inside, fs::canonical(tmp / "source/sub/a.png"));

    for (const fs::path& refused :
         {tmp / "sourcery/b.png", tmp / "outside/secret.txt", tmp / "source/link.txt",
          tmp / "source/sub/../../outside/secret.txt", tmp / "source/sub", tmp / "source/missing.png"})
        EXPECT_FALSE(local_asset_path(request_for(refused), roots)) << refused;
    EXPECT_FALSE(local_asset_path("/relative%2Fpath", roots));
}

TEST(LocalAssets, RootsCombineFixedFoldersAndTheProvider) {
    LocalAssetRoots roots;
    roots.add_fixed_root("/data");
    EXPECT_EQ(roots.current(), std::vector<fs::path>{"/data"});
    roots.set_provider([] { return std::vector<fs::path>{"/media/disk"}; });
    EXPECT_EQ(roots.current(), (std::vector<fs::path>{"/data", "/media/disk"}));
}

TEST(LocalAssets, WithinComparesWholeComponentsExactly) {
    EXPECT_TRUE(is_within("/data/x", "/data"));
    EXPECT_TRUE(is_within("/data", "/data"));
    EXPECT_TRUE(is_within("/data/x", "/data/"));
    EXPECT_FALSE(is_within("/database", "/data"));
    EXPECT_FALSE(is_within("/Data/x", "/data"));
    EXPECT_FALSE(is_within("/", "/data"));
}
