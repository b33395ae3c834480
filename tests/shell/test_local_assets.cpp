/*
 * Checks which files open_local_asset hands out as open descriptors when asked for them by path.
 * fetch encodes a path with request_for, opens it under a list of allowed roots and reduces the
 * outcome to a string, so the tests compare contents and refusals in the same way. One test covers
 * links, parent steps and odd file types, another races a folder against a link, and the last two
 * cover the root list and the is_within comparison.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "helpers/temp_dir.hpp"
#include "shell/local_assets.hpp"

using namespace quillmoor::shell;
namespace fs = std::filesystem;

namespace {

// The whole path becomes one segment: bytes outside the plain set are percent-encoded, slashes
// too, so "/data/a b" gives "/%2Fdata%2Fa%20b". Taking the bytes as unsigned char keeps
// std::isalnum defined for non-ASCII names.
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

// What the served descriptor holds, or "refused".
std::string fetch(const fs::path& file, const std::vector<fs::path>& roots) {
    auto asset = open_local_asset(request_for(file), roots);
    if (!asset) return "refused";
    std::string bytes(asset->size, '\0');
    auto n = ::pread(asset->fd.get(), bytes.data(), bytes.size(), 0);
    // A short read trims the string and a failed one empties it, so padding zeros are never
    // compared as content.
    bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return bytes;
}

TEST(LocalAssets, ServesFilesBelowAllowedRootsOnly) {
    quillmoor::testing::TempDir tmp;
    fs::create_directories(tmp / "source/sub");
    // The sibling shares "source" as a text prefix, which a plain string comparison would let
    // through.
    fs::create_directories(tmp / "sourcery");
    fs::create_directories(tmp / "outside");
    std::ofstream(tmp / "source/sub/a.png") << "png";
    std::ofstream(tmp / "sourcery/b.png") << "b";
    std::ofstream(tmp / "outside/secret.txt") << "secret";
    ::mkfifo((tmp / "source/pipe").c_str(), 0600);
    fs::create_symlink(tmp / "outside/secret.txt", tmp / "source/link.txt");
    fs::create_symlink(tmp / "outside", tmp / "source/linked-folder");
    fs::create_symlink(tmp / "source", tmp / "source-alias");
    const std::vector<fs::path> roots = {tmp / "source"};

    auto inside = open_local_asset(request_for(tmp / "source/sub/a.png"), roots);
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->size, 3u);
    EXPECT_EQ(inside->name, "a.png");
    EXPECT_EQ(fetch(tmp / "source/sub/a.png", roots), "png");
    EXPECT_EQ(fetch(tmp / "source/sub/a.png", {tmp / "source-alias"}), "png") << "a root reached through a link";

    // The last path leads to the same a.png that is served above, yet it is refused: an alias
    // counts only when it is itself listed as a root.
    for (const fs::path& refused :
         {tmp / "sourcery/b.png", tmp / "outside/secret.txt", tmp / "source/link.txt",
          tmp / "source/linked-folder/secret.txt", tmp / "source/sub/../../outside/secret.txt", tmp / "source/sub",
          tmp / "source", tmp / "source/missing.png", tmp / "source/pipe", tmp / "source-alias/sub/a.png"})
        EXPECT_EQ(fetch(refused, roots), "refused") << refused;
    // This decodes to "relative/path", which is not absolute; the request's own leading slash is
    // no part of the path.
    EXPECT_FALSE(open_local_asset("/relative%2Fpath", roots));
}

// A folder inside a source swapped back and forth with a link to an outside
// folder while the page fetches through it: each fetch gets the inside file
// or nothing, never the outside one.
TEST(LocalAssets, AFolderSwappedForALinkNeverLeaksAnOutsideFile) {
    quillmoor::testing::TempDir tmp;
    fs::create_directories(tmp / "source/photos");
    fs::create_directories(tmp / "outside");
    std::ofstream(tmp / "source/photos/a.png") << "inside";
    std::ofstream(tmp / "outside/a.png") << "OUTSIDE";
    fs::create_symlink(tmp / "outside", tmp / "source/swap");
    const std::vector<fs::path> roots = {tmp / "source"};
    const auto folder = tmp / "source/photos";
    const auto link = tmp / "source/swap";

    std::atomic<bool> stop = false;
    // RENAME_EXCHANGE swaps the two names in one atomic step, so the photos name is either the
    // real folder or the link and is never absent.
    std::thread swapper([&] {
        while (!stop) ::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
    });
    std::map<std::string, int> seen;
    for (int i = 0; i < 20000; ++i) ++seen[fetch(folder / "a.png", roots)];
    stop = true;
    swapper.join();
    EXPECT_EQ(seen.count("OUTSIDE"), 0u) << seen["OUTSIDE"] << " fetches leaked the outside file";
    // Without this check a run in which all fetches were refused would pass.
    EXPECT_GT(seen["inside"], 0) << "the swap left the folder in place some of the time";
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
    // The text starts with "/data", but the first component is a different name.
    EXPECT_FALSE(is_within("/database", "/data"));
    EXPECT_FALSE(is_within("/Data/x", "/data"));
    EXPECT_FALSE(is_within("/", "/data"));
}
