// The built conditions run against a small catalogue, to show which rows they select.

#include <algorithm>

#include <gtest/gtest.h>

#include "memory_catalogue.hpp"
#include "persistence/scopes/filter.hpp"

namespace scope = quillmoor::models::scope;
namespace scopes = quillmoor::persistence::scopes;
using quillmoor::testing::MemoryCatalogue;
using Paths = std::vector<std::string>;

namespace {

// The build reads the current time from this context, so a test fixes "now" and relative dates
// give the same window on every run.
scopes::BuildContext at_time(std::int64_t now_unix) { return scopes::BuildContext{now_unix}; }

// Unreadable text is recorded as a failure and the test carries on with empty criteria. The error
// is read only when the expectation fails, because the macro evaluates the streamed message on
// that branch alone.
scope::FilterCriteria read(const std::string& text) {
    auto filters = scope::filter_criteria_from_text(text);
    EXPECT_TRUE(filters) << text << ": " << filters.error();
    return filters.value_or(scope::FilterCriteria{});
}

// Takes a filter from its JSON text through the built conditions to the paths they select. The
// expected lists in the tests are in byte order, not in the order the files were added.
Paths select(MemoryCatalogue& db, const std::string& filters, bool show_hidden = false, std::int64_t now = 0) {
    auto built = scopes::build_where_conditions(read(filters), show_hidden, at_time(now));
    EXPECT_TRUE(built) << filters << ": " << built.error();
    // Some cases expect no paths at all, so it is the expectation above that tells a failed build
    // from an empty answer.
    return built ? db.select_paths(*built) : Paths{};
}

// Sibling folders that differ only in case, and names holding LIKE's
// special characters next to names those characters would match as wildcards.
class PathPrefixes : public ::testing::Test {
protected:
    void SetUp() override {
        // The backslashes here are C++ escapes: "/bs/x\\y" is a folder name with one backslash and
        // "/bs/x\\\\y" one with two.
        for (const char* path :
             {"/Docs", "/Docs/a.txt", "/Docs/sub/b.txt", "/docs/c.txt", "/DOCS/d.txt", "/Docsextra/e.txt",
              "/Docs.old/f.txt", "/pct/100%/g.txt", "/pct/100x/h.txt", "/und/a_b/i.txt", "/und/axb/j.txt",
              "/bs/x\\y/k.txt", "/bs/xy/l.txt", "/bs/x\\\\y/m.txt"})
            db.add_file({.path = path});
    }
    MemoryCatalogue db;
};

} // namespace

// A folder matches itself and what lies below it, with or without a trailing slash, and never a
// sibling that merely starts with the same letters, such as "/Docsextra" or "/Docs.old".
TEST_F(PathPrefixes, SelectTheNamedFolderAndEverythingBelowItExactly) {
    struct Case {
        const char* prefixes;
        // The prefixes are raw strings, so their doubled backslashes are undone by the JSON
        // reader, while those in the expected paths are undone by the compiler. Both sides of a
        // case end up with the same number.
        Paths paths;
    } cases[] = {
        {R"(["/Docs"])", {"/Docs", "/Docs/a.txt", "/Docs/sub/b.txt"}},
        {R"(["/Docs/"])", {"/Docs", "/Docs/a.txt", "/Docs/sub/b.txt"}},
        {R"(["/docs"])", {"/docs/c.txt"}},
        {R"(["/Docs/a.txt"])", {"/Docs/a.txt"}},
        {R"(["/pct/100%"])", {"/pct/100%/g.txt"}},
        {R"(["/und/a_b"])", {"/und/a_b/i.txt"}},
        {R"(["/bs/x\\y"])", {"/bs/x\\y/k.txt"}},
        {R"(["/bs/x\\\\y"])", {"/bs/x\\\\y/m.txt"}},
        {R"(["/docs", "/und/a_b"])", {"/docs/c.txt", "/und/a_b/i.txt"}},
        {R"(["/nothing"])", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(select(db, std::string(R"({"pathPrefixes":)") + c.prefixes + "}"), c.paths) << c.prefixes;
    // The root covers every path the fixture adds, 14 in all.
    EXPECT_EQ(select(db, R"({"pathPrefixes":["/"]})").size(), 14u);
}

TEST(FilterSelection, BaseConditionsDropDisconnectedSourcesArchiveMembersAndHiddenFiles) {
    MemoryCatalogue db;
    auto archive = db.add_file({.path = "/a/pack.zip"});
    // The member points at its archive's row, and that link alone keeps it out, even when hidden
    // files are shown.
    db.add_file({.path = "/a/pack.zip/inner.txt", .archive_id = archive});
    db.add_file({.path = "/a/.secret", .hidden = true});
    db.add_file({.path = "/b/idle.txt", .source_id = 2});
    db.add_file({.path = "/c/gone.txt", .source_id = 3});

    EXPECT_EQ(select(db, "{}"), (Paths{"/a/pack.zip", "/b/idle.txt"}));
    EXPECT_EQ(select(db, "{}", /*show_hidden=*/true), (Paths{"/a/.secret", "/a/pack.zip", "/b/idle.txt"}));
    // Naming a source does not override the base conditions: source 3 stays out when it is asked
    // for directly.
    EXPECT_EQ(select(db, R"({"sourceIds":[3]})"), Paths{});
    // The second id is the largest unsigned 64-bit value, beyond SQLite's signed integers. It
    // matches no row and does not disturb the match on source 2.
    EXPECT_EQ(select(db, R"({"sourceIds":[2,18446744073709551615]})"), Paths{"/b/idle.txt"});
}

TEST(FilterSelection, TypeFiltersIgnoreCaseAndSkipFilesWithoutExtension) {
    MemoryCatalogue db;
    for (const char* ext : {"jpg", "JPG", "Jpg", "png"})
        db.add_file({.path = std::string("/p.") + ext, .extension = ext});
    // This file must stay out of both selections, which is why the last count is 4 and not 5.
    db.add_file({.path = "/noext"});
    EXPECT_EQ(select(db, R"({"typeFilters":["JPG"]})"), (Paths{"/p.JPG", "/p.Jpg", "/p.jpg"}));
    EXPECT_EQ(select(db, R"({"typeFilters":["png","jpg"]})").size(), 4u);
}

TEST(FilterSelection, DateWindowsIncludeTheirFirstSecondAndClampAtMonthEnds) {
    MemoryCatalogue db;
    // One month before 31 March would be 31 February, so the window start is clamped to 29
    // February, the last day of that month in 2024. The time of day is kept.
    const std::int64_t now = 1711879200;            // 2024-03-31 10:00:00 UTC
    const std::int64_t month_back = 1709200800;     // 2024-02-29 10:00:00 UTC
    const std::int64_t first_of_march = 1709287200; // 2024-03-01 10:00:00 UTC
    // One second before the window start, this file shows that the lower bound is exact, while
    // "/edge" shows that it is inclusive.
    db.add_file({.path = "/before", .modified_at = month_back - 1});
    db.add_file({.path = "/edge", .modified_at = month_back});
    db.add_file({.path = "/march1", .modified_at = first_of_march});
    db.add_file({.path = "/now", .modified_at = now});

    EXPECT_EQ(select(db, R"({"dateRange":{"preset":"last_month"}})", false, now), (Paths{"/edge", "/march1", "/now"}));
    // This preset starts with the calendar month, so "/edge" on 29 February drops out although it
    // lies within a month of now.
    EXPECT_EQ(select(db, R"({"dateRange":{"preset":"this_month"}})", false, now), (Paths{"/march1", "/now"}));
    // Both ends of a custom range are included: "/edge" sits on the start and "/march1" on the
    // end.
    auto range = std::string(R"({"dateRange":{"preset":"custom_range","startDate":)") + std::to_string(month_back) +
                 R"(,"endDate":)" + std::to_string(first_of_march) + "}}";
    EXPECT_EQ(select(db, range), (Paths{"/edge", "/march1"}));
}

TEST(FilterSelection, TagsAndColourLabelsSelectByMembership) {
    MemoryCatalogue db;
    auto both = db.add_file({.path = "/both"});
    auto one = db.add_file({.path = "/one"});
    db.add_file({.path = "/plain"});
    db.tag(both, 3);
    db.tag(both, 5);
    db.tag(one, 3);
    db.label(both, 1);
    db.label(one, 2);

    EXPECT_EQ(select(db, R"({"tagFilter":{"tagIds":[3,5],"mode":"or"}})"), (Paths{"/both", "/one"}));
    // The repeated 5 must not raise the number of tags required. Two distinct tags are asked for
    // and "/both" has two; a required count of three would select nothing.
    EXPECT_EQ(select(db, R"({"tagFilter":{"tagIds":[3,5,5],"mode":"and"}})"), Paths{"/both"});
    EXPECT_EQ(select(db, R"({"colorLabelFilter":{"kind":"any"}})"), (Paths{"/both", "/one"}));
    EXPECT_EQ(select(db, R"({"colorLabelFilter":{"kind":"none"}})"), Paths{"/plain"});
    EXPECT_EQ(select(db, R"({"colorLabelFilter":{"kind":"specific","labelIds":[2]}})"), Paths{"/one"});
}

TEST(FilterSelection, CountStatementsAgreeWithTheSelectedRows) {
    MemoryCatalogue db;
    db.add_file({.path = "/Docs/a.txt"});
    db.add_file({.path = "/Docs/b.txt", .source_id = 2});
    db.add_file({.path = "/Docs/c.txt", .source_id = 2});
    db.add_file({.path = "/docs/d.txt", .source_id = 2});
    // The folder test is case-sensitive, so "/docs/d.txt" is left out although its name matches.
    // The three remaining files split into one for source 1 and two for source 2.
    auto filters = read(R"({"pathPrefixes":["/Docs"],"searchText":"txt"})");

    auto count = scopes::build_count_query(filters, false, at_time(0));
    ASSERT_TRUE(count);
    EXPECT_EQ(db.run(*count), (std::vector<std::vector<std::int64_t>>{{3}}));
    auto by_source = scopes::build_count_by_source_query(filters, false, at_time(0));
    ASSERT_TRUE(by_source);
    auto rows = db.run(*by_source);
    // The grouped statement promises no row order, so the rows are sorted before they are
    // compared.
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<std::vector<std::int64_t>>{{1, 1}, {2, 2}}));
}

TEST(FilterSelection, ListingReturnsFileRowsInSortOrderFromTheOffset) {
    MemoryCatalogue db;
    auto b = db.add_file({.path = "/Docs/b", .size = 3});
    db.add_file({.path = "/Docs/a", .size = 1});
    auto c = db.add_file({.path = "/Docs/c", .size = 2});
    db.add_file({.path = "/docs/x", .size = 9});

    // By size the folder holds a, c, b with 1, 2 and 3. Offset 1 skips a and the missing limit
    // lets the rest through, while "/docs/x" is excluded by case.
    auto listing = scopes::build_filter_query(read(R"({"pathPrefixes":["/Docs"]})"), std::nullopt, 1,
                                              quillmoor::models::SortColumn::Size,
                                              quillmoor::models::SortDirection::Asc, false, at_time(0));
    ASSERT_TRUE(listing);
    auto rows = db.run(*listing);
    // The size is asserted and not just expected, because the lines below index into the rows.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].size(), 12u);
    EXPECT_EQ(rows[0][0], c);
    EXPECT_EQ(rows[1][0], b);
}
