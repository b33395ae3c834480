// The checks a folder passes before it becomes a local source, through
// "check_source_path" (the dry run) and "add_local_source".

#include <filesystem>

#include <gtest/gtest.h>
#include <unistd.h>

#include "commands/source/path_checks.hpp"
#include "helpers/unprivileged_child.hpp"
#include "source_fixture.hpp"

using namespace quillmoor;
namespace qmt = quillmoor::testing;
namespace fs = std::filesystem;

namespace {

// The answer's "type" and the text that goes with it ("path", "new_path" and
// "overlap_type", or "message").
std::string verdict(qmt::SourceFixture& f, const std::string& path) {
    // Flattens one answer into a line the tables can compare. An overlap has new_path instead of
    // path, so a folder inside the source Docs reads "pathOverlap <path> child of Docs", while a
    // plain "valid" has nothing after it.
    auto out = f.invoke("check_source_path", {{"path", path}});
    if (!out) return "error: " + out.error();
    auto& v = *out;
    std::string line = v["type"].get<std::string>();
    if (v.contains("path")) line += " " + v["path"].get<std::string>();
    // An answer with new_path is expected to hold overlap_type and existing_source as well; both
    // are read without a further check.
    if (v.contains("new_path"))
        line += " " + v["new_path"].get<std::string>() + " " + v["overlap_type"].get<std::string>() + " of " +
                v["existing_source"]["name"].get<std::string>();
    if (v.contains("message")) line += " " + v["message"].get<std::string>();
    return line;
}

} // namespace

TEST(SourcePathChecks, TheFileSystemObjectionsNameThePathAsSent) {
    qmt::SourceFixture f;
    auto root = f.tree.path().native();
    qmt::SourceFixture::touch(f.tree / "a-file");
    // The target "nowhere" is not created, so the link itself exists while following it leads to
    // nothing. The check follows links, hence the same answer as for a missing path.
    fs::create_symlink(f.tree / "nowhere", f.tree / "dangling");
    fs::create_directories(f.tree / "real");
    fs::create_directory_symlink(f.tree / "real", f.tree / "link");
    struct Case {
        std::string path;
        std::string expected;
    } cases[] = {
        {root + "/missing", "error Path does not exist: " + root + "/missing"},
        {root + "/dangling", "error Path does not exist: " + root + "/dangling"},
        {root + "/a-file", "notADirectory " + root + "/a-file"},
        {root + "/link", "valid"}, // a link to a folder is a folder
        {root + "/real", "valid"},
    };
    for (const auto& c : cases) EXPECT_EQ(verdict(f, c.path), c.expected) << c.path;
}

// Slashes are cut from the end alone: the double slash inside "/home//a" stays. "///" shrinks to
// "/" and no further, since an empty result would no longer name the root, and an empty path stays
// empty.
TEST(SourcePathChecks, TrailingSlashesAreTrimmedButTheRootStays) {
    struct Case {
        std::string sent;
        std::string kept;
    } cases[] = {
        {"/home/a/Library/", "/home/a/Library"},
        {"/home/a/Library///", "/home/a/Library"},
        {"/home/a/Library", "/home/a/Library"},
        {"/home//a", "/home//a"},
        {"/", "/"},
        {"///", "/"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(commands::source::without_trailing_slashes(c.sent), c.kept) << c.sent;
}

// Root lists every folder, so the check runs as an unprivileged user in a
// child process; the objection comes before any catalogue read.
TEST(SourcePathChecks, AFolderThatCannotBeListedIsPermissionDenied) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user for the child";
    qmt::SourceFixture f;
    // The child runs as another user and has to be able to pass through the tree to reach the
    // locked folder. Without these rights the failure would come from the parent and not from the
    // folder under test.
    fs::permissions(f.tree.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
    auto locked = f.tree / "locked";
    fs::create_directories(locked);
    fs::permissions(locked, fs::perms::none);
    // The child hands back a string, and an empty one means that everything matched. Any other
    // text says which stage differed, and the parent prints it when the comparison below fails.
    auto report = qmt::report_from_unprivileged_child([&]() -> std::string {
        auto verdict = commands::source::validate_local_source_path(locked.native(), f.cat.db(), false);
        if (!verdict) return "failed: " + verdict.error();
        // The result has two layers: the outer one fails on an error, the inner one is empty when
        // there is no objection. Both are tested before the double dereference further down.
        if (!*verdict) return "no objection";
        auto answer = nlohmann::ordered_json(**verdict);
        // The whole object is compared, so an additional key would fail the test just as a wrong
        // value would.
        return answer == nlohmann::ordered_json{{"type", "permissionDenied"}, {"path", locked.native()}}
                   ? ""
                   : answer.dump();
    });
    EXPECT_EQ(report, "");
    fs::permissions(locked, fs::perms::owner_all);
}

// The same folder under another spelling is the same source, never a
// second one indexed beside it; folders around a source overlap it.
TEST(SourcePathChecks, SameFolderAndOverlapTable) {
    qmt::SourceFixture f;
    auto root = f.tree.path().native();
    fs::create_directories(f.tree / "Documents/inner");
    fs::create_directories(f.tree / "Doc");
    fs::create_directories(f.tree / "other");
    fs::create_directory_symlink(f.tree / "Documents", f.tree / "docs-link");
    ASSERT_NE(f.add(f.tree / "Documents", R"("name": "Docs")"), 0);
    // The first source in a fresh catalogue gets id 1. The wait lets its index finish before the
    // table is run.
    ASSERT_TRUE(f.wait_for_event("indexing-complete", 1));

    // Paths are compared by the folder they lead to, but the answer repeats the text as sent, with
    // its trailing slash, link or "..". "/Doc" is a textual prefix of "/Documents" and still
    // valid, so a match has to end at a folder boundary.
    struct Case {
        std::string path;
        std::string expected;
    } cases[] = {
        {root + "/Documents", "alreadyExists " + root + "/Documents"},
        {root + "/Documents/", "alreadyExists " + root + "/Documents/"},
        {root + "/docs-link", "alreadyExists " + root + "/docs-link"},
        {root + "/other/../Documents", "alreadyExists " + root + "/other/../Documents"},
        {root + "/Documents/inner", "pathOverlap " + root + "/Documents/inner child of Docs"},
        {root + "/docs-link/inner", "pathOverlap " + root + "/docs-link/inner child of Docs"},
        {root, "pathOverlap " + root + " parent of Docs"},
        {root + "/Doc", "valid"}, // a name that starts the same is another folder
        {root + "/other", "valid"},
    };
    for (const auto& c : cases) EXPECT_EQ(verdict(f, c.path), c.expected) << c.path;

    // A source being removed or disconnected still owns its folder.
    f.exec("UPDATE sources SET sync_status = 'disconnected'");
    // The two checks treat the status differently: the same folder is still refused, while a
    // folder inside it is now free to be added.
    EXPECT_EQ(verdict(f, root + "/Documents/"), "alreadyExists " + root + "/Documents/");
    EXPECT_EQ(verdict(f, root + "/Documents/inner"), "valid") << "a disconnected source overlaps nothing";
}

TEST(SourcePathChecks, TheSystemRootNeedsTheSwitch) {
    qmt::SourceFixture f;
    // Climbs until the path resolves to the root: for a tree at /tmp/x, "/tmp/x/.." is /tmp and
    // one more "/.." reaches "/". The text is not "/", so blocking it takes a check on the
    // resolved path.
    auto spelt_otherwise = f.tree.path().native() + "/..";
    while (fs::canonical(spelt_otherwise) != "/") spelt_otherwise += "/..";
    EXPECT_EQ(verdict(f, "/"), "systemRootBlocked /");
    EXPECT_EQ(verdict(f, spelt_otherwise), "systemRootBlocked " + spelt_otherwise);
    f.exec("INSERT INTO settings (key, value) VALUES ('allow_system_drive_sources', 'TRUE')");
    EXPECT_EQ(verdict(f, "/"), "systemRootBlocked /") << "only exactly \"true\" is on";

    f.exec("UPDATE settings SET value = 'true' WHERE key = 'allow_system_drive_sources'");
    EXPECT_EQ(verdict(f, "/"), "valid");
    fs::create_directories(f.tree / "photos");
    // With the switch on, the root passes on to the ordinary overlap check, so a source anywhere
    // below it turns "valid" into an overlap with the root as parent.
    ASSERT_NE(f.add(f.tree / "photos", R"("name": "Photos")"), 0);
    EXPECT_EQ(verdict(f, "/"), "pathOverlap / parent of Photos");
}

// A folder on another volume is never inside "/" as a source.
TEST(SourcePathChecks, AnotherVolumeDoesNotOverlapTheRoot) {
    // mkdtemp writes the chosen name over the X characters, so the pattern has to be a writable
    // array and not a string literal.
    char pattern[] = "/mnt/quillmoor-volume-XXXXXX";
    if (!mkdtemp(pattern)) GTEST_SKIP() << "/mnt is not writable here";
    std::string volume = pattern;
    qmt::SourceFixture f;
    // The row is inserted directly, which avoids both the switch for the root and an index of the
    // whole file system. With "/" as the source, a bare prefix rule would call both folders below
    // its children; that is expected of the fixture's tree alone.
    f.exec("INSERT INTO sources (type, name, path, file_count, created_at) VALUES ('local', 'Everything', '/', 0, 0)");
    EXPECT_EQ(verdict(f, volume), "valid");
    EXPECT_EQ(verdict(f, f.tree.path().native()), "pathOverlap " + f.tree.path().native() + " child of Everything");
    fs::remove_all(volume);
}

TEST(SourcePathChecks, AnObjectionStoresAndSendsNothing) {
    qmt::SourceFixture f;
    auto out = f.invoke("add_local_source", {{"path", (f.tree / "missing").native()}});
    // An objection is a normal answer with type "error", not a failed command, so the result holds
    // a value even though nothing was added.
    ASSERT_TRUE(out);
    EXPECT_EQ((*out)["type"], "error");
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM sources"), 0);
    EXPECT_TRUE(f.sink->events().empty());
}

// The file system would read such a path only up to the NUL, a folder that exists.
TEST(SourcePathChecks, APathWithANulByteIsRefusedWhateverPrecedesIt) {
    qmt::SourceFixture f;
    fs::create_directories(f.tree / "real");
    const std::string real = (f.tree / "real").native();
    // The lengths are given explicitly because a string built from a plain literal would end at
    // the NUL: 5 is the NUL plus the four characters of "/etc". The last path is a lone NUL with
    // nothing before it.
    for (const std::string& path :
         {real + std::string("\0/etc", 5), real + std::string(1, '\0'), std::string(1, '\0')}) {
        for (const char* command : {"check_source_path", "add_local_source"}) {
            auto out = f.invoke(command, {{"path", path}});
            ASSERT_TRUE(out) << out.error();
            EXPECT_EQ((*out)["type"], "error") << command << " " << out->dump();
            // Both sides are full strings, so the comparison runs past the NUL and shows that the
            // message carries the path uncut.
            EXPECT_EQ((*out)["message"], "Path does not exist: " + path) << command;
        }
    }
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM sources"), 0);
    EXPECT_TRUE(f.sink->events().empty());
}

// No path is resolved here: "/tmp/.." leads to the root and still gives false, unlike in
// check_source_path. "//" gives true because it consists of slashes alone.
TEST(SourcePathChecks, SystemDriveRootIsAboutTheTextAlone) {
    qmt::SourceFixture f;
    struct Case {
        const char* path;
        bool root;
    } cases[] = {{"/", true}, {"//", true}, {"/home", false}, {"C:/", false}, {"\\", false}, {"/tmp/..", false}};
    for (const auto& c : cases)
        EXPECT_EQ(f.call("is_system_drive_root", support::json::Json{{"path", c.path}}.dump()),
                  c.root ? "true" : "false")
            << c.path;
}
