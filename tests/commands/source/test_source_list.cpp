// Listing, renaming and the user-metadata test.

#include <gtest/gtest.h>

#include "source_fixture.hpp"

using namespace quillmoor;
namespace qmt = quillmoor::testing;

namespace {

// Writes the row directly, so a test can choose any status without running an index. The name goes
// into the SQL text unescaped and must not hold a single quote.
std::int64_t insert_source(qmt::SourceFixture& f, const std::string& name, const std::string& status) {
    f.exec(fmt::format("INSERT INTO sources (type, name, path, sync_status, file_count, created_at) "
                       "VALUES ('local', '{}', '/nonexistent/{}', '{}', 0, 0)",
                       name, name, status));
    return f.count("SELECT MAX(id) FROM sources");
}

// A failed command is recorded as a test failure and gives an empty list, so the error is never
// read as a result.
std::vector<std::string> listed_names(qmt::SourceFixture& f) {
    auto out = f.invoke("list_sources", support::json::Json::object());
    EXPECT_TRUE(out) << out.error();
    std::vector<std::string> names;
    if (out)
        for (const auto& s : *out) names.push_back(s["name"]);
    return names;
}

} // namespace

// The names go in as gamma, Beta, alpha, so the expected order is not that of insertion. A
// bytewise sort would put Beta first, as capitals come before small letters. Sources in error or
// still syncing stay listed.
TEST(SourceList, LeavesOutSourcesOnTheirWayOutAndIgnoresCase) {
    qmt::SourceFixture f;
    insert_source(f, "gamma", "idle");
    insert_source(f, "Beta", "error");
    insert_source(f, "alpha", "syncing");
    insert_source(f, "going", "removing");
    insert_source(f, "gone", "disconnected");
    EXPECT_EQ(listed_names(f), (std::vector<std::string>{"alpha", "Beta", "gamma"}));
}

TEST(SourceList, RenameTrimsAndLimitsTheName) {
    qmt::SourceFixture f;
    auto id = insert_source(f, "old", "removing"); // any status may be renamed
    // Fifty times "éa" is 100 characters but 150 bytes in UTF-8, so the limit passes only if it
    // counts characters.
    std::string hundred;
    for (int i = 0; i < 50; ++i) hundred += "éa";
    // The cases run in turn on one row. Trimming comes before the length check: a space on both
    // sides of the hundred makes 102 characters and is accepted. A tab at the edge is trimmed, one
    // inside the name is refused. The name with a zero byte needs its explicit length, or the
    // string would end after "a".
    struct Case {
        std::string name;
        std::string expected; // the stored name, or "error: …"
    } cases[] = {
        {"  Holiday  ", "Holiday"},
        {"\t\u3000 ", "error: Source name cannot be empty"},
        {hundred, hundred},
        {hundred + "x", "error: Name too long: max 100 characters"},
        {" " + hundred + " ", hundred},
        {std::string("a\0b", 3), "error: Source name cannot contain control characters"},
        {"tab\tinside", "error: Source name cannot contain control characters"},
        {"\u009b[2J", "error: Source name cannot contain control characters"},
    };
    for (const auto& c : cases) {
        auto out = f.invoke("rename_source", {{"id", id}, {"name", c.name}});
        auto got = out ? (*out)["name"].get<std::string>() : "error: " + out.error();
        EXPECT_EQ(got, c.expected) << c.name;
    }
    // The fifth case stores the hundred characters and the three after it are refused, so the row
    // must still hold that name.
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM sources WHERE name = '" + hundred + "'"), 1) << "refusals changed nothing";
    // The name is valid here, so the refusal can only come from the id.
    EXPECT_EQ(f.call("rename_source", R"({"id": 4242, "name": "x"})"), "error: Source not found");
}

TEST(SourceList, UserMetadataCountsTagsAndLabelsOfAnyRow) {
    qmt::SourceFixture f;
    auto plain = f.cat.add_source("plain");
    auto tagged = f.cat.add_source("tagged");
    auto labelled = f.cat.add_source("labelled");
    auto empty = f.cat.add_source("empty");
    f.cat.add_file(plain, "/p/a.txt");
    auto archive = f.cat.add_file(tagged, "/t/a.zip");
    auto member = f.cat.add_file(tagged, "/t/a.zip/inner.txt");
    // Setting archive_id turns the plain row into a member of the archive. Only this member is
    // tagged below, not the archive, so a check of top-level rows alone would answer false.
    f.exec(fmt::format("UPDATE files SET archive_id = {} WHERE id = {}", archive, member));
    auto labelled_file = f.cat.add_file(labelled, "/l/b.txt");
    ASSERT_EQ(f.call("create_tag", R"({"name": "keep"})").find("error"), std::string::npos);
    auto tag = f.count("SELECT id FROM tags WHERE name = 'keep'");
    ASSERT_EQ(f.call("apply_tags", fmt::format(R"({{"fileIds": [{}], "tagIds": [{}]}})", member, tag)), "null");
    // The test creates no label itself; it takes the lowest id already in the table.
    auto label = f.count("SELECT MIN(id) FROM color_labels");
    ASSERT_EQ(
        f.call("set_file_color_label", fmt::format(R"({{"fileIds": [{}], "labelId": {}}})", labelled_file, label)),
        "null");

    auto has = [&](std::int64_t id) { return f.call("source_has_user_metadata", qmt::id_args(id)); };
    EXPECT_EQ(has(plain), "false");
    EXPECT_EQ(has(tagged), "true") << "an archive member counts";
    EXPECT_EQ(has(labelled), "true");
    EXPECT_EQ(has(empty), "false");
    // An id without a source is answered with false, not with an error.
    EXPECT_EQ(has(9999), "false");
}

// A later version's kinds of sources are named apart (the sidebar shows them
// as unknown), without the ones on their way out; the known ones list as ever.
TEST(SourceList, SourcesOfAnUnknownKindAreNamedApart) {
    qmt::SourceFixture f;
    insert_source(f, "Docs", "idle");
    // The table's check constraint would refuse these types, so it is switched off for the inserts
    // and on again afterwards. The ftp row leaves out its status and must be named all the same.
    f.exec("PRAGMA ignore_check_constraints = ON;"
           "INSERT INTO sources (type, name, sync_status, created_at) VALUES ('smb', 'office', 'idle', 0);"
           "INSERT INTO sources (type, name, created_at) VALUES ('ftp', 'Archive', 0);"
           "INSERT INTO sources (type, name, sync_status, created_at) VALUES ('smb', 'left', 'disconnected', 0);"
           "INSERT INTO sources (type, name, sync_status, created_at) VALUES ('smb', 'going', 'removing', 0);"
           "PRAGMA ignore_check_constraints = OFF");
    EXPECT_EQ(listed_names(f), (std::vector<std::string>{"Docs"}));
    auto unknown = f.invoke("list_unknown_sources", support::json::Json::object());
    ASSERT_TRUE(unknown) << unknown.error();
    // An assertion, since the elements are read by index below. Office was inserted before Archive
    // but comes second, so the order is by name.
    ASSERT_EQ(unknown->size(), 2u) << unknown->dump();
    EXPECT_EQ((*unknown)[0]["name"], "Archive");
    EXPECT_EQ((*unknown)[0]["type"], "ftp");
    EXPECT_EQ((*unknown)[1]["name"], "office");
    EXPECT_EQ((*unknown)[1]["type"], "smb");
    EXPECT_EQ((*unknown)[1]["id"], f.count("SELECT id FROM sources WHERE name = 'office'"));
}
