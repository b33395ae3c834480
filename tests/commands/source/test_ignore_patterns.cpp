// New ignore patterns: stored at once, rows brought in line in the
// background, tags and colour labels kept wherever the file stays.

#include <gtest/gtest.h>

#include "source_fixture.hpp"

using namespace quillmoor;
namespace qmt = quillmoor::testing;
namespace fs = std::filesystem;

namespace {

// Member order matters here: folder is initialised from f.tree, so f has to be declared first. The
// constructor leaves a finished first index behind, which is why the tests count later runs from
// two.
struct Tagged {
    qmt::SourceFixture f;
    fs::path folder = f.tree / "photos";
    std::int64_t id = 0;
    std::int64_t tag = 0;
    std::int64_t label = 0;

    // photos/{a.jpg, b.raw, sub/c.jpg}, each tagged "keep"; a.jpg and b.raw labelled.
    Tagged() {
        // The files are written before the folder is added, so the first index finds all three.
        // The file name doubles as the content.
        for (const char* name : {"a.jpg", "b.raw", "sub/c.jpg"}) qmt::SourceFixture::touch(folder / name, name);
        id = f.add(folder);
        // The rows must exist before the tagging below, because file_id answers 0 for a path
        // without a row and the commands would be sent that 0.
        EXPECT_TRUE(f.wait_for_event("indexing-complete", id));
        EXPECT_EQ(f.call("create_tag", R"({"name": "keep"})").find("error"), std::string::npos);
        tag = f.count("SELECT id FROM tags WHERE name = 'keep'");
        label = f.count("SELECT MIN(id) FROM color_labels");
        auto ids = all_file_ids();
        EXPECT_EQ(f.call("apply_tags", fmt::format(R"({{"fileIds": {}, "tagIds": [{}]}})", ids.dump(), tag)), "null");
        // The list of two numbers becomes a JSON array, dumped straight into the fileIds argument.
        // sub/c.jpg is left out so that one file carries a tag without a label.
        auto labelled = support::json::Json{file_id("a.jpg"), file_id("b.raw")};
        EXPECT_EQ(
            f.call("set_file_color_label", fmt::format(R"({{"fileIds": {}, "labelId": {}}})", labelled.dump(), label)),
            "null");
    }

    support::json::Json all_file_ids() {
        auto ids = support::json::Json::array();
        for (const char* name : {"a.jpg", "b.raw", "sub/c.jpg"}) ids.push_back(file_id(name));
        return ids;
    }
    std::int64_t file_id(const std::string& name) {
        // MAX over no rows is NULL, which COALESCE turns into 0, so a missing file can be told
        // from a real id without an error.
        return f.count("SELECT COALESCE(MAX(id), 0) FROM files WHERE path = '" + (folder / name).native() + "'");
    }
    // "tag+label", "tag", "label", "-" for a row without either, "gone" without a row.
    std::string assignments(const std::string& name) {
        // The row is looked up first, so "gone" speaks about the files table alone. Assignments
        // left behind by a deleted row would not show here; the test counts the two assignment
        // tables as a whole for that.
        auto file = file_id(name);
        if (file == 0) return "gone";
        auto tagged = f.count(fmt::format("SELECT COUNT(*) FROM file_tags WHERE file_id = {}", file)) > 0;
        auto labelled = f.count(fmt::format("SELECT COUNT(*) FROM file_color_labels WHERE file_id = {}", file)) > 0;
        if (tagged && labelled) return "tag+label";
        return tagged ? "tag" : labelled ? "label" : "-";
    }
    std::string set_patterns(const std::string& patterns_json) {
        return f.call("update_source_ignore_patterns",
                      fmt::format(R"({{"id": {}, "patterns": {}}})", id, patterns_json));
    }
};

} // namespace

TEST(IgnorePatterns, FilesThatStayKeepTheirTagsAndLabels) {
    Tagged t;
    auto answer = t.set_patterns(R"(["*.raw"])");
    ASSERT_NE(answer.find(R"("ignorePatterns":["*.raw"])"), std::string::npos) << answer;
    // The 2 asks for the second completion: the constructor has already waited for the first, and
    // that event alone would let the checks run before the rows are brought in line.
    ASSERT_TRUE(t.f.wait_for_event("indexing-complete", t.id, 2));
    ASSERT_TRUE(t.f.wait_until_idle(t.id));
    EXPECT_EQ(t.assignments("a.jpg"), "tag+label");
    EXPECT_EQ(t.assignments("sub/c.jpg"), "tag");
    EXPECT_EQ(t.assignments("b.raw"), "gone") << "an excluded file goes, and its assignments with it";
    // Three tagged files less b.raw leave 2 tag rows, and two labelled files less b.raw leave 1
    // label row. Whole-table counts also catch assignments whose file is gone.
    EXPECT_EQ(t.f.count("SELECT COUNT(*) FROM file_tags"), 2);
    EXPECT_EQ(t.f.count("SELECT COUNT(*) FROM file_color_labels"), 1);
    EXPECT_EQ(t.f.event_lines(t.id).back(), "counts 2");

    // Lifting the pattern brings the file back, without what it had.
    t.set_patterns("[]");
    // An empty list is stored as NULL, not as "[]". The check stands before the wait because the
    // patterns are stored by the time the command answers.
    EXPECT_EQ(t.f.count("SELECT COUNT(*) FROM sources WHERE ignore_patterns IS NULL"), 1);
    ASSERT_TRUE(t.f.wait_for_event("indexing-complete", t.id, 3));
    EXPECT_EQ(t.assignments("b.raw"), "-");
    t.f.cat.expect_counts_hold();
}

// A rebuild cut short keeps every row it did not get to, with everything on it.
TEST(IgnorePatterns, ACancelledChangeLosesNothing) {
    Tagged t;
    // The gate has to be closed before the patterns change, or the background run could pass the
    // folder before the cancel arrives.
    t.f.gate.hold(t.folder.native());
    t.set_patterns(R"(["sub/"])");
    // Waiting until one walker stands at the gate makes sure that the cancel meets a run that has
    // begun and has not finished.
    ASSERT_TRUE(t.f.gate.wait_for_waiting(1));
    EXPECT_EQ(t.f.call("cancel_indexing", qmt::id_args(t.id)), "true");
    // The held walker has to be let go after the cancel, so that it can notice it and end;
    // wait_until_idle depends on that.
    t.f.gate.release_all();
    ASSERT_TRUE(t.f.wait_until_idle(t.id));

    // The last line is the closing progress with all 3 files, where a completed run ends with a
    // "counts" line, as in the test above.
    EXPECT_EQ(t.f.event_lines(t.id).back(), "progress 3 done");
    for (const char* name : {"a.jpg", "b.raw"}) EXPECT_EQ(t.assignments(name), "tag+label") << name;
    EXPECT_EQ(t.assignments("sub/c.jpg"), "tag");
    EXPECT_EQ(t.f.count("SELECT COUNT(*) FROM sources WHERE ignore_patterns = '[\"sub/\"]'"), 1)
        << "the new patterns stay stored";
    EXPECT_EQ(t.f.status_of(t.id), "idle");
}

TEST(IgnorePatterns, RefusalsChangeNoRows) {
    Tagged t;
    EXPECT_EQ(t.f.call("update_source_ignore_patterns", R"({"id": 77, "patterns": []})"), "error: Source not found");
    // id_args carries the id alone, so the answer has to name the absent "patterns" field.
    EXPECT_NE(t.f.call("update_source_ignore_patterns", qmt::id_args(t.id)).find("patterns"), std::string::npos);
    t.f.exec("INSERT INTO sources (type, name, path, provider, account_id, sync_status, file_count, created_at) "
             "VALUES ('network', 'Share', 'dav://x', 'webdav', 'dav', 'syncing', 0, 0)");
    // The share was inserted last, so it has the highest id.
    auto share = t.f.count("SELECT MAX(id) FROM sources");
    // rfind with position 0 matches at the very start or not at all, so npos means the answer does
    // not begin with "error".
    EXPECT_EQ(t.f.call("update_source_ignore_patterns", fmt::format(R"({{"id": {}, "patterns": ["x"]}})", share))
                  .rfind("error", 0),
              std::string::npos)
        << "a share in the middle of a sync takes the patterns on when the run ends";
    EXPECT_EQ(
        t.f.count(fmt::format("SELECT COUNT(*) FROM sources WHERE id = {} AND ignore_patterns = '[\"x\"]'", share)), 1);
    EXPECT_EQ(t.f.count("SELECT COUNT(*) FROM files"), 3);
}
