#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "helpers/archive_fixtures.hpp"
#include "helpers/temp_dir.hpp"
#include "updater/install.hpp"
#include "updater/package.hpp"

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
    testing::TempDir dir;
    InstalledTree tree;
    Installed() : tree{(dir / "quillmoor").string(), "quillmoor"} {
        fs::create_directories(dir / "quillmoor");
        std::ofstream(dir / "quillmoor" / "quillmoor") << "old";
        fs::permissions(dir / "quillmoor" / "quillmoor", fs::perms::owner_all);
        std::ofstream(dir / "quillmoor" / "old-only") << "old";
    }
    std::vector<std::string> beside() const {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST(UpdatePackage, UnpacksBelowTheTopFolder) {
    testing::TempDir work, target;
    auto unpacked = unpack_package(tar_gz(work, release_tree("2.0.0")), target.path().string());
    ASSERT_TRUE(unpacked) << unpacked.error();
    EXPECT_EQ(testing::read_file(target / "quillmoor"), "#!/bin/sh\necho 2.0.0\n");
    EXPECT_EQ(testing::read_file(target / "share" / "notes.txt"), "2.0.0");
    ASSERT_TRUE(fs::is_symlink(target / "current"));
    EXPECT_EQ(fs::read_symlink(target / "current"), "share/notes.txt");
    EXPECT_TRUE((fs::status(target / "quillmoor").permissions() & fs::perms::owner_exec) != fs::perms::none);
}

TEST(UpdatePackage, RefusesEntriesThatLeaveTheTree) {
    struct Case {
        const char* what;
        FixtureMember member;
    };
    const Case cases[] = {
        {"a .. step", {"top/../../evil", "x"}},
        {"an absolute name", {"/tmp/evil", "x"}},
        {"a link out", {"top/out", "", Type::Symlink, "../../etc"}},
        {"an absolute link", {"top/out", "", Type::Symlink, "/etc/passwd"}},
        {"a hard link out", {"top/hard", "", Type::Hardlink, "../outside"}},
        {"a device", {"top/dev", "", Type::Device}},
    };
    for (const auto& c : cases) {
        testing::TempDir work, target;
        auto members = release_tree("2.0.0");
        members.push_back(c.member);
        auto unpacked = unpack_package(tar_gz(work, members), target.path().string());
        EXPECT_FALSE(unpacked) << c.what;
        EXPECT_FALSE(fs::exists(target.path().parent_path() / "evil")) << c.what;
    }
    EXPECT_TRUE(link_stays_inside("share/a", "../quillmoor"));
    EXPECT_FALSE(link_stays_inside("share/a", "../../x"));
    EXPECT_FALSE(unpack_package("not an archive", testing::TempDir().path().string()));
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
    for (const char* dir : {"/usr/bin", "/usr/lib/quillmoor", "/bin"}) {
        auto exe = install_package(package, InstalledTree{dir, "quillmoor"});
        ASSERT_FALSE(exe) << dir;
        EXPECT_EQ(exe.error(), NEEDS_PACKAGE_MANAGER);
    }
}

} // namespace
} // namespace quillmoor::updater
