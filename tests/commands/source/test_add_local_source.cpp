// Adding a local folder: the stored record, its name, the first index in the
// background and the events the interface follows it by.

#include <filesystem>

#include <gtest/gtest.h>

#include "source_fixture.hpp"

using namespace quillmoor;
namespace qmt = quillmoor::testing;
namespace fs = std::filesystem;

// Runs the add, check and cancel commands for local sources against real folders and a catalogue,
// with a new SourceFixture in each test. Adding answers before the folder is indexed, so a test
// waits for a recorded event, or for the run to go idle, before it reads rows, counts or status.
// Where the moment matters, the order is fixed: hold a folder at the gate, add the source, wait
// until the walk stands there, act, then release it. The event lines and the catalogue are then
// checked against each other.
TEST(AddLocalSource, TheNameComesFromTheArgumentOrTheFolder) {
    qmt::SourceFixture f;
    fs::create_directories(f.tree / "Photos");
    auto photos = (f.tree / "Photos").native();
    std::string long_name(300, 'n');
    struct Case {
        std::string args; // besides the path
        std::string path;
        std::string name;
    } cases[] = {
        {"", photos, "Photos"},
        {R"("name": null)", photos + "/", "Photos"},
        {R"("name": "   ")", photos + "/.", "Photos"},
        {R"("name": "  Holiday 2020 ")", photos, "Holiday 2020"},
        {R"("name": ")" + long_name + R"(")", photos, long_name},
    };
    // A null or blank name falls back to the folder's name, a given one loses its outer spaces,
    // and 300 characters are kept whole.
    for (const auto& c : cases) {
        auto args = support::json::Json::parse("{" + c.args + "}");
        args["path"] = c.path;
        auto out = f.invoke("add_local_source", args);
        ASSERT_TRUE(out) << out.error();
        ASSERT_EQ((*out)["type"], "success") << out->dump();
        const auto& source = (*out)["source"];
        EXPECT_EQ(source["name"], c.name) << c.path;
        // Only the path ending in '/' is expected to change: "Photos/" is stored as "Photos",
        // while "Photos/." is stored as sent, though its name is still "Photos".
        EXPECT_EQ(source["path"], c.path.ends_with('/') ? photos : c.path) << "no trailing '/' is stored";
        auto id = source["id"].get<std::int64_t>();
        // The index must have ended before the row is deleted, or the run could still be writing
        // for a source that is gone. The delete lets the next case add the same folder as new.
        ASSERT_TRUE(f.wait_for_event("indexing-complete", id));
        f.exec("DELETE FROM sources");
    }
    // The length 3 is needed: built from the bare literal, the string would end at the NUL and be
    // the valid name "a".
    for (const std::string& name : {std::string("a\0b", 3), std::string("two\nlines")}) {
        auto out = f.invoke("add_local_source", {{"path", photos}, {"name", name}});
        ASSERT_FALSE(out) << name;
        EXPECT_EQ(out.error(), "Source name cannot contain control characters");
    }
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM sources"), 0) << "nothing was stored";
}

// A trailing '/' kept in the source's path would double every child's
// separator ("Library//doc"), and no folder would list its files.
TEST(AddLocalSource, AFolderSentWithTrailingSlashesIsStoredWithout) {
    qmt::SourceFixture f;
    auto library = f.tree / "Library";
    qmt::SourceFixture::write_files(library / "doc", 2);
    // Two slashes, so that taking off just one would still fail the path check below.
    auto out = f.invoke("add_local_source", {{"path", library.native() + "//"}});
    ASSERT_TRUE(out) << out.error();
    ASSERT_EQ((*out)["type"], "success") << out->dump();
    EXPECT_EQ((*out)["source"]["path"], library.native());
    EXPECT_EQ((*out)["source"]["name"], "Library");
    ASSERT_TRUE(f.wait_for_event("indexing-complete", (*out)["source"]["id"].get<std::int64_t>()));
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM files WHERE path LIKE '%//%'"), 0);
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM files WHERE parent_path = '" + library.native() + "/doc'"), 2);

    // Asked with a '/' that the stored path lacks, so the match holds only if both are brought to
    // the same form.
    auto again = f.invoke("check_source_path", {{"path", library.native() + "/"}});
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ((*again)["type"], "alreadyExists") << again->dump();
}

TEST(AddLocalSource, AnswersAtOnceThenIndexesInTheBackground) {
    qmt::SourceFixture f;
    auto folder = f.tree / "music";
    qmt::SourceFixture::write_files(folder, 1500);
    qmt::SourceFixture::write_files(folder / "live", 20);
    // Held before the add, since the walk starts in the background and could otherwise be past the
    // folder already.
    f.gate.hold(folder.native());

    auto out = f.invoke("add_local_source", {{"path", folder.native()}, {"ignorePatterns", {"*.tmp"}}});
    ASSERT_TRUE(out) << out.error();
    ASSERT_EQ((*out)["type"], "success");
    const auto& source = (*out)["source"];
    EXPECT_EQ(source["fileCount"], 0);
    EXPECT_EQ(source["syncStatus"], "idle");
    EXPECT_EQ(source["ignorePatterns"], support::json::Json({"*.tmp"}));
    auto id = source["id"].get<std::int64_t>();
    // The answer came while the walk is held at the folder itself.
    ASSERT_TRUE(f.gate.wait_for_waiting(1));
    EXPECT_EQ(f.event_lines(id).front(), "progress 0");

    f.gate.release_all();
    // The counts event comes after "complete", so waiting for it makes both of the last two lines
    // certain to be recorded.
    ASSERT_TRUE(f.wait_for_event("source-counts-changed", id));
    auto lines = f.event_lines(id);
    // Also guards the index below: with fewer than two lines, the unsigned size() - 2 would wrap
    // around.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 2], "complete 1520");
    EXPECT_EQ(lines.back(), "counts 1520");
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM files"), 1520);
    EXPECT_EQ(f.status_of(id), "idle");
    f.cat.expect_counts_hold();
}

TEST(AddLocalSource, TwoSourcesIndexSideBySide) {
    qmt::SourceFixture f;
    qmt::SourceFixture::write_files(f.tree / "a", 10);
    qmt::SourceFixture::write_files(f.tree / "b", 20);
    // With a's walk held until release_all, b can complete only if its run does not queue behind
    // a's.
    f.gate.hold((f.tree / "a").native());
    auto a = f.add(f.tree / "a");
    auto b = f.add(f.tree / "b");
    ASSERT_TRUE(f.wait_for_event("indexing-complete", b)) << "b does not wait for a";
    f.gate.release_all();
    ASSERT_TRUE(f.wait_for_event("indexing-complete", a));
    EXPECT_EQ(f.count("SELECT file_count FROM sources WHERE id = " + std::to_string(a)), 10);
    EXPECT_EQ(f.count("SELECT file_count FROM sources WHERE id = " + std::to_string(b)), 20);
}

// Cancelled, a first index keeps what it wrote, stays idle and says it ended.
TEST(AddLocalSource, CancelDuringTheFirstIndex) {
    qmt::SourceFixture f;
    auto folder = f.tree / "big";
    qmt::SourceFixture::write_files(folder, 3);
    qmt::SourceFixture::write_files(folder / "sub", 3);
    f.gate.hold((folder / "sub").native());
    auto id = f.add(folder);
    ASSERT_TRUE(f.gate.wait_for_waiting(1));
    // Cancelled while the walk stands at "sub", so the run cannot finish first. The release must
    // follow, as a held walk would never get to its end.
    EXPECT_EQ(f.call("cancel_indexing", qmt::id_args(id)), "true");
    f.gate.release_all();
    ASSERT_TRUE(f.wait_until_idle(id));

    auto lines = f.event_lines(id);
    ASSERT_GE(lines.size(), 3u);
    // Read from the catalogue instead of fixed at 3, because the test does not pin down how much
    // was written before the cancel. Events, file_count and rows must agree on whatever it is.
    auto stored = f.count("SELECT file_count FROM sources");
    EXPECT_EQ(lines[lines.size() - 2], fmt::format("counts {}", stored));
    EXPECT_EQ(lines.back(), fmt::format("progress {} done", stored));
    // rfind from position 0 matches only at the start of the line: "complete 3" would give 0,
    // "counts 3" gives npos.
    for (const auto& line : lines) EXPECT_NE(line.rfind("complete", 0), 0u) << "no indexing-complete";
    EXPECT_EQ(f.status_of(id), "idle");
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM files"), stored);
    EXPECT_EQ(f.call("cancel_indexing", R"({"id": 999})"), "true") << "nothing to cancel is no error";
}

TEST(AddLocalSource, AFailedIndexLeavesTheErrorStatusAndSaysWhy) {
    qmt::SourceFixture f;
    auto folder = f.tree / "vanishing";
    qmt::SourceFixture::write_files(folder, 2);
    f.gate.hold(folder.native());
    auto id = f.add(folder);
    // Ensures the run is under way and the source stored before the table is dropped, so the
    // failure falls inside the index and not in the add.
    ASSERT_TRUE(f.gate.wait_for_waiting(1));
    // The walk stops at the folder it was about to list; a full disk or a
    // broken catalogue ends a run the same way.
    f.exec("DROP TABLE folders");
    f.gate.release_all();
    ASSERT_TRUE(f.wait_until_idle(id));
    auto lines = f.event_lines(id);
    ASSERT_FALSE(lines.empty());
    // Only the marker is matched, as the text after "err=" is the database's own wording.
    EXPECT_NE(lines.back().find(" done err="), std::string::npos) << lines.back();
    EXPECT_EQ(f.status_of(id), "error");
}

TEST(AddLocalSource, BadArgumentsAreRefusedBeforeAnythingRuns) {
    qmt::SourceFixture f;
    EXPECT_NE(f.call("add_local_source", "{}").find("missing field `path`"), std::string::npos);
    EXPECT_NE(f.call("add_local_source", R"({"path": 5})").find("invalid type"), std::string::npos);
    EXPECT_NE(f.call("cancel_indexing", R"({"id": -1})").find("invalid"), std::string::npos);
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM sources"), 0);
}
