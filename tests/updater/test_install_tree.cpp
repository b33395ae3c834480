/*
 * Builds small release archives, unpacks or installs them in real temporary folders and reads the
 * file system back. Archive bytes come from `release_tree` through `tar_gz`; they go either to
 * `unpack_package`, which fills an empty folder, or to `install_package`, which replaces an
 * `Installed` tree. `forced_moves` makes the exchange and chosen renames fail with a given errno,
 * so that the fallback and the way back run whatever the file system supports. After a failure the
 * tests look for the old contents and, through `beside`, for leftover folders next to the tree.
 */
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "helpers/archive_fixtures.hpp"
#include "helpers/temp_dir.hpp"
#include "updater/install.hpp"
#include "updater/package.hpp"
#include "updater/tree_swap.hpp"

namespace quillmoor::updater {
namespace {

namespace fs = std::filesystem;
using testing::FixtureMember;
using Type = FixtureMember::Type;

std::string tar_gz(const testing::TempDir& dir, const std::vector<FixtureMember>& members) {
    auto file = dir / "package.tar.gz";
    testing::write_archive(file, archives::ArchiveFormat::TarGz, members);
    return testing::read_file(file);
}

// The top folder carries the version, the executable has mode 0755 and `current` is a link
// relative to its own folder, so one tree covers name stripping, permissions and links. The
// script's text names the version, which tells it from the installed `old`.
std::vector<FixtureMember> release_tree(const std::string& version) {
    return {{"quillmoor-" + version + "/", "", Type::Folder},
            {"quillmoor-" + version + "/quillmoor", "#!/bin/sh\necho " + version + "\n", Type::File, "", 1'600'000'000,
             0755},
            {"quillmoor-" + version + "/share/", "", Type::Folder},
            {"quillmoor-" + version + "/share/notes.txt", version},
            {"quillmoor-" + version + "/current", "", Type::Symlink, "share/notes.txt"}};
}

// An installed tree of version 1 next to where the update unpacks.
struct Installed {
    // Must stay declared before `tree`: members are initialised in declaration order, and the path
    // in `tree` is built from `dir`.
    testing::TempDir dir;
    InstalledTree tree;
    Installed() : tree{(dir / "quillmoor").string(), "quillmoor"} {
        fs::create_directories(dir / "quillmoor");
        std::ofstream(dir / "quillmoor" / "quillmoor") << "old";
        fs::permissions(dir / "quillmoor" / "quillmoor", fs::perms::owner_all);
        // A file that `release_tree` does not hold: if it is still there the old tree is in place,
        // and if it is gone the tree was replaced and not merged.
        std::ofstream(dir / "quillmoor" / "old-only") << "old";
    }
    std::vector<std::string> beside() const {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
        // Directory order is unspecified, so sort before comparing. `.` sorts before `q`, which
        // puts a hidden leftover ahead of `quillmoor`.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST(UpdatePackage, UnpacksBelowTheTopFolder) {
    testing::TempDir work, target;
    auto unpacked = unpack_package(tar_gz(work, release_tree("2.0.0")), target.path().string());
    ASSERT_TRUE(unpacked) << unpacked.error();
    // The top folder is dropped on the way: `quillmoor-2.0.0/share/notes.txt` lands at
    // `share/notes.txt`.
    EXPECT_EQ(testing::read_file(target / "quillmoor"), "#!/bin/sh\necho 2.0.0\n");
    EXPECT_EQ(testing::read_file(target / "share" / "notes.txt"), "2.0.0");
    ASSERT_TRUE(fs::is_symlink(target / "current"));
    EXPECT_EQ(fs::read_symlink(target / "current"), "share/notes.txt");
    EXPECT_TRUE((fs::status(target / "quillmoor").permissions() & fs::perms::owner_exec) != fs::perms::none);
}

TEST(UpdatePackage, RefusesEntriesThatLeaveTheTree) {
    struct Case {
        const char* what;
        std::vector<FixtureMember> members;
        const char* message_part;
    };
    const char* OUT = "lies outside the installed tree";
    const char* BESIDE = "lies beside the package's top folder";
    // The link cases turn on where a link really leads, not on its text alone. For `a/s` the text
    // `b/x/../../..` ends at the root, but `x` leads to `a`, so the three steps up end two levels
    // above the root. `x` comes after `s` in the archive, so `s` cannot be judged by what was
    // unpacked before it.
    const Case cases[] = {
        {"a .. step", {{"quillmoor-2.0.0/../../evil", "x"}}, OUT},
        {"an absolute name", {{"/tmp/evil", "x"}}, OUT},
        {"a link out", {{"quillmoor-2.0.0/out", "", Type::Symlink, "../../etc"}}, OUT},
        {"an absolute link", {{"quillmoor-2.0.0/out", "", Type::Symlink, "/etc/passwd"}}, OUT},
        {"a hard link out", {{"quillmoor-2.0.0/hard", "", Type::Hardlink, "../outside"}}, OUT},
        {"a device", {{"quillmoor-2.0.0/dev", "", Type::Device}}, "is not a file, folder or link"},
        // Each text stays inside, but `s` goes through `x`, which is the root.
        {"a link out through another link",
         {{"quillmoor-2.0.0/a/b/x", "", Type::Symlink, "../.."},
          {"quillmoor-2.0.0/a/b/s", "", Type::Symlink, "x/../.."}},
         OUT},
        {"a link out through a link that comes later",
         {{"quillmoor-2.0.0/a/s", "", Type::Symlink, "b/x/../../.."},
          {"quillmoor-2.0.0/a/b/x", "", Type::Symlink, ".."}},
         OUT},
        {"a chain of links that never ends",
         {{"quillmoor-2.0.0/p", "", Type::Symlink, "q"}, {"quillmoor-2.0.0/q", "", Type::Symlink, "p"}},
         OUT},
        {"a second top folder", {{"other/", "", Type::Folder}, {"other/evil", "x"}}, BESIDE},
        {"a file of a second top folder", {{"other/evil", "x"}}, BESIDE},
        {"a file beside the top folder", {{"README", "x"}}, BESIDE},
        {"a hard link into a second top folder", {{"quillmoor-2.0.0/hard", "", Type::Hardlink, "other/file"}}, OUT},
    };
    for (const auto& c : cases) {
        testing::TempDir work, target;
        auto members = release_tree("2.0.0");
        // Each bad entry follows a complete, good release, so the refusal can only come from what
        // was added. The first folder of the archive is then `quillmoor-2.0.0`, and `other/`
        // counts as a second one.
        members.insert(members.end(), c.members.begin(), c.members.end());
        auto unpacked = unpack_package(tar_gz(work, members), target.path().string());
        ASSERT_FALSE(unpacked) << c.what;
        EXPECT_NE(unpacked.error().find(c.message_part), std::string::npos) << c.what << ": " << unpacked.error();
        EXPECT_FALSE(fs::exists(target.path().parent_path() / "evil")) << c.what;
    }
    // The link's text is taken from the folder that holds it: from `share`, `../quillmoor` reaches
    // the root's `quillmoor`, while `../../x` goes one level above the root.
    EXPECT_TRUE(link_stays_inside("share/a", "../quillmoor"));
    EXPECT_FALSE(link_stays_inside("share/a", "../../x"));
    EXPECT_FALSE(unpack_package("not an archive", testing::TempDir().path().string()));
}

TEST(UpdatePackage, KeepsLinksThatResolveInsideThroughOtherLinks) {
    testing::TempDir work, target;
    auto members = release_tree("2.0.0");
    members.push_back({"quillmoor-2.0.0/lib/", "", Type::Folder});
    members.push_back({"quillmoor-2.0.0/lib/up", "", Type::Symlink, "../share"});
    // By its text this link would pass through `lib/current`, which does not exist. Followed step
    // by step, `up` leads to `share`, `..` to the root and `current` to `share/notes.txt`.
    members.push_back({"quillmoor-2.0.0/lib/notes", "", Type::Symlink, "up/../current"});
    // Its first step names nothing in the package, and that alone is no reason to refuse it.
    members.push_back({"quillmoor-2.0.0/lib/later", "", Type::Symlink, "missing/.."});
    auto unpacked = unpack_package(tar_gz(work, members), target.path().string());
    ASSERT_TRUE(unpacked) << unpacked.error();
    EXPECT_EQ(testing::read_file(target / "lib" / "notes"), "2.0.0");
}

TEST(UpdateInstall, SwapsTheWholeTreeInOneStep) {
    Installed installed;
    testing::TempDir work;
    auto exe = install_package(tar_gz(work, release_tree("2.0.0")), installed.tree);
    ASSERT_TRUE(exe) << exe.error();
    EXPECT_EQ(*exe, installed.tree.dir + "/quillmoor");
    EXPECT_EQ(testing::read_file(*exe), "#!/bin/sh\necho 2.0.0\n");
    EXPECT_FALSE(fs::exists(installed.dir / "quillmoor" / "old-only"));
    EXPECT_EQ(installed.beside(), std::vector<std::string>{"quillmoor"}) << "the previous tree and staging are gone";
}

TEST(UpdateInstall, AFailedUnpackLeavesTheTreeAsItWas) {
    struct Case {
        const char* what;
        std::vector<FixtureMember> members;
        const char* message_part;
    };
    auto escaping = release_tree("2.0.0");
    escaping.push_back({"quillmoor-2.0.0/../../evil", "x"});
    // The first package is refused for an entry that leaves the tree. The second has only proper
    // entries but lacks the file the tree names as its executable, so it must be turned down
    // before the old tree is given up.
    const Case cases[] = {
        {"an entry out of the tree", escaping, "outside the installed tree"},
        {"no executable", {{"top/", "", Type::Folder}, {"top/readme", "x"}}, "holds no `quillmoor`"},
    };
    for (const auto& c : cases) {
        Installed installed;
        testing::TempDir work;
        auto exe = install_package(tar_gz(work, c.members), installed.tree);
        ASSERT_FALSE(exe) << c.what;
        EXPECT_NE(exe.error().find(c.message_part), std::string::npos) << exe.error();
        EXPECT_EQ(testing::read_file(installed.dir / "quillmoor" / "quillmoor"), "old") << c.what;
        EXPECT_EQ(installed.beside(), std::vector<std::string>{"quillmoor"}) << c.what;
    }
}

TEST(UpdateInstall, LeavesSystemTreesToThePackageManager) {
    testing::TempDir work;
    auto package = tar_gz(work, release_tree("2.0.0"));
    // These are real paths on the machine that runs the test, so the refusal has to come before
    // anything in them is touched.
    for (const char* dir : {"/usr/bin", "/usr/lib/quillmoor", "/bin"}) {
        auto exe = install_package(package, InstalledTree{dir, "quillmoor"});
        ASSERT_FALSE(exe) << dir;
        EXPECT_EQ(exe.error(), NEEDS_PACKAGE_MANAGER);
    }
}

// The system's own steps, except an exchange that fails with `exchange_errno`
// and the renames `refused` picks, which fail with `rename_errno`.
TreeMoves forced_moves(int exchange_errno, std::function<bool(const std::string& from)> refused = {},
                       int rename_errno = EIO) {
    auto moves = TreeMoves::system();
    moves.exchange = [exchange_errno](const std::string&, const std::string&) -> support::Result<void> {
        return std::unexpected(support::make_error(support::ErrorKind::Io, "exchange refused", exchange_errno));
    };
    // `real` copies the system's rename before the member is overwritten; calling through
    // `moves.rename` from inside would end up in this lambda again. An empty `refused` lets each
    // rename through, and it is tested first because calling an empty `std::function` throws.
    moves.rename = [refused, rename_errno,
                    real = moves.rename](const std::string& from, const std::string& to,
                                         platform::sys::RenameMode mode) -> support::Result<void> {
        if (refused && refused(from))
            return std::unexpected(support::make_error(support::ErrorKind::Io, "rename refused", rename_errno));
        return real(from, to, mode);
    };
    return moves;
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

TEST(UpdateInstall, WithoutExchangeTheOldTreeMovesAsideUntilTheNextStart) {
    // Both codes are taken to mean that the exchange is not supported, so the install goes on with
    // two renames: the old tree moves aside, then the new one moves in.
    for (int unsupported : {EINVAL, ENOSYS}) {
        Installed installed;
        testing::TempDir work;
        auto exe = install_package(tar_gz(work, release_tree("2.0.0")), installed.tree, forced_moves(unsupported));
        ASSERT_TRUE(exe) << exe.error();
        EXPECT_EQ(*exe, installed.tree.dir + "/quillmoor");
        EXPECT_EQ(testing::read_file(*exe), "#!/bin/sh\necho 2.0.0\n");
        EXPECT_FALSE(fs::exists(installed.dir / "quillmoor" / "old-only"));
        auto names = installed.beside();
        ASSERT_EQ(names.size(), 2u);
        EXPECT_TRUE(names[0].starts_with(".quillmoor.previous-")) << names[0];
        EXPECT_EQ(testing::read_file(installed.dir / names[0] / "old-only"), "old") << "kept for the running program";

        remove_replaced_trees(installed.tree); // what the next start does
        EXPECT_EQ(installed.beside(), std::vector<std::string>{"quillmoor"});
        EXPECT_EQ(testing::read_file(*exe), "#!/bin/sh\necho 2.0.0\n");
    }
}

TEST(UpdateInstall, AFailedMoveIntoPlacePutsThePreviousTreeBack) {
    Installed installed;
    testing::TempDir work;
    // The staging folder is the source with `.update-` in its name. The exchange fails, the old
    // tree moves aside, the move of the new one is refused, and the rename back succeeds since its
    // source holds `.previous-` instead.
    auto moves = forced_moves(EINVAL, [](const std::string& from) { return contains(from, ".update-"); });
    auto exe = install_package(tar_gz(work, release_tree("2.0.0")), installed.tree, moves);
    ASSERT_FALSE(exe);
    EXPECT_EQ(exe.error(), "Failed to move the new app into place: rename refused");
    EXPECT_EQ(testing::read_file(installed.dir / "quillmoor" / "old-only"), "old");
    EXPECT_EQ(installed.beside(), std::vector<std::string>{"quillmoor"}) << "no staging or aside folder is left";
}

TEST(UpdateInstall, WhenThePreviousTreeCannotBeRestoredTheMessageSaysWhereItIs) {
    Installed installed;
    testing::TempDir work;
    // Now the way back is refused too, so the old tree stays in its aside folder. The test does
    // not know that folder's full name beforehand, so the expected message is built from what
    // `beside` finds.
    auto moves = forced_moves(
        EINVAL, [](const std::string& from) { return contains(from, ".update-") || contains(from, ".previous-"); });
    auto exe = install_package(tar_gz(work, release_tree("2.0.0")), installed.tree, moves);
    ASSERT_FALSE(exe);
    auto names = installed.beside();
    ASSERT_EQ(names.size(), 1u) << "the new tree is gone, the old one is aside";
    EXPECT_EQ(exe.error(), "failed to install the update and to restore the previous app, which was left at " +
                               (installed.dir / names[0]).string());
    EXPECT_EQ(testing::read_file(installed.dir / names[0] / "old-only"), "old");
}

TEST(UpdateInstall, WithoutTheRightToMoveTheTreeItIsLeftToThePackageManager) {
    struct Case {
        const char* what;
        TreeMoves moves;
    };
    auto any = [](const std::string&) { return true; };
    // In the first two cases the renames would fail with EIO, so the missing right must be read
    // from the exchange's own errno. In the third the exchange is merely unsupported, and EACCES
    // comes from the first rename, the one that moves the old tree aside.
    const Case cases[] = {
        {"exchange refused for rights", forced_moves(EACCES, any)},
        {"read-only file system", forced_moves(EROFS, any)},
        {"the old tree cannot move aside", forced_moves(EINVAL, any, EACCES)},
    };
    for (const auto& c : cases) {
        Installed installed;
        testing::TempDir work;
        auto exe = install_package(tar_gz(work, release_tree("2.0.0")), installed.tree, c.moves);
        ASSERT_FALSE(exe) << c.what;
        EXPECT_EQ(exe.error(), NEEDS_PACKAGE_MANAGER) << c.what;
        EXPECT_EQ(testing::read_file(installed.dir / "quillmoor" / "old-only"), "old") << c.what;
        EXPECT_EQ(installed.beside(), std::vector<std::string>{"quillmoor"}) << c.what;
    }
}

} // namespace
} // namespace quillmoor::updater
