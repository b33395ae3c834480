/*
 * Pins the exact SQL text and bound values that filters turn into, without running them. Criteria
 * are read from JSON, built into a list of conditions with their parameters, and then wrapped into
 * count or listing statements. Because placeholders bind by position, the order of conditions and
 * the order of parameters have to change together. The base conditions bind no values, so the
 * parameters seen in a test come from its filters alone.
 */
#include <gtest/gtest.h>

#include "persistence/scopes/filter.hpp"

namespace scope = quillmoor::models::scope;
namespace scopes = quillmoor::persistence::scopes;
using quillmoor::persistence::SqlParam;
using Params = std::vector<SqlParam>;
using Texts = std::vector<std::string>;

namespace {

scopes::BuildContext context_at(std::int64_t now_unix) { return scopes::BuildContext{now_unix}; }

// As the statements that name no partial index write them.
const std::string BASE_WITH_HIDDEN =
    "(s.sync_status IS NULL OR s.sync_status != 'disconnected') AND +f.archive_id IS NULL";
// In SQLite a unary plus leaves the value alone but stops the column from being used with an
// index, which keeps these tests from steering the query plan.
const std::string BASE = BASE_WITH_HIDDEN + " AND +f.is_hidden = 0";
// Without sources, dates or folders no index of files is read.
const std::string UNKEYED_JOIN = "FROM files f NOT INDEXED INNER JOIN sources s ON +f.source_id = s.id";
// Takes four values per folder; for "/a" they are "/a", "/a0", "/a" and "/a/". The character "0"
// follows "/" directly, so the outer range holds everything below the folder and cuts off "/ab". A
// sibling such as "/a.b" still falls inside, since "." sorts before "/", and the inner pair
// removes it. COLLATE BINARY keeps names that differ in case apart.
const std::string PREFIX_TEST = "(f.path >= ? COLLATE BINARY AND f.path < ? COLLATE BINARY AND (f.path = ? COLLATE "
                                "BINARY OR f.path >= ? COLLATE BINARY))";

scope::FilterCriteria read(const char* text) {
    auto filters = scope::filter_criteria_from_text(text);
    EXPECT_TRUE(filters) << text << ": " << filters.error();
    return filters.value_or(scope::FilterCriteria{});
}

// The clock is fixed at 0, which suits filters without a relative date. A failed build is recorded
// and gives back an empty set of conditions.
scopes::FilterConditions build(const char* text, bool show_hidden = false) {
    auto built = scopes::build_where_conditions(read(text), show_hidden, context_at(0));
    EXPECT_TRUE(built) << text << ": " << built.error();
    return built.value_or(scopes::FilterConditions{});
}

} // namespace

TEST(FilterSql, EmptyRecordGivesTheBaseConditionsOnly) {
    auto count = scopes::build_count_query({}, false, context_at(0));
    ASSERT_TRUE(count);
    EXPECT_EQ(count->sql, "SELECT COUNT(*) " + UNKEYED_JOIN + " WHERE " + BASE);
    EXPECT_TRUE(count->params.empty());

    // Showing hidden files drops just the hidden test; disconnected sources and archive members
    // are still excluded.
    auto hidden_too = scopes::build_count_by_source_query({}, true, context_at(0));
    ASSERT_TRUE(hidden_too);
    EXPECT_EQ(hidden_too->sql,
              "SELECT f.source_id, COUNT(*) " + UNKEYED_JOIN + " WHERE " + BASE_WITH_HIDDEN + " GROUP BY f.source_id");
}

// A custom range with only one of its two dates counts as no range, and an empty id list as no
// filter rather than one that matches nothing.
TEST(FilterSql, PartsThatNarrowNothingAddNoCondition) {
    const char* inert[] = {
        R"({"contentSearchQuery":"budget"})",
        R"({"searchText":""})",
        "{\"searchText\":\" \\t\\n\"}",
        R"({"dateRange":{"preset":"custom_range","startDate":10}})",
        R"({"dateRange":{"preset":"custom_range","endDate":10}})",
        R"({"tagFilter":{"tagIds":[],"mode":"or"}})",
        R"({"tagFilter":{"tagIds":[],"mode":"and"}})",
        R"({"colorLabelFilter":{"kind":"specific","labelIds":[]}})",
    };
    for (auto text : inert) {
        auto built = build(text);
        // The three are the base conditions for source state, archive members and hidden files.
        EXPECT_EQ(built.conditions.size(), 3u) << text;
        EXPECT_TRUE(built.params.empty()) << text;
    }
}

TEST(FilterSql, EveryPartInPlaceBindsItsValuesInPlaceholderOrder) {
    // Several values change on the way to the parameters: extensions are lowered, the non-ASCII
    // one included, and "/b/" loses its slash. The repeated tag 3 is bound again, but the required
    // count is 2 because it counts distinct tags.
    auto built = build(R"({"sourceIds":[2,9],"typeFilters":["JPG","Ärger"],
        "dateRange":{"preset":"custom_range","startDate":100,"endDate":200},
        "searchText":"cat dog","pathPrefixes":["/a","/b/"],"contentSearchQuery":"x",
        "tagFilter":{"tagIds":[3,5,3],"mode":"and"},
        "colorLabelFilter":{"kind":"specific","labelIds":[7,8]}})");
    // The archive test has no plus sign in this list and gains one when the statement is written,
    // as the count below shows. Folders come last here, after tags and labels, whatever their
    // place in the JSON.
    EXPECT_EQ(built.conditions,
              (Texts{"(s.sync_status IS NULL OR s.sync_status != 'disconnected')", "f.archive_id IS NULL",
                     "+f.is_hidden = 0", "f.source_id IN (?, ?)", "LOWER(f.extension) IN (?, ?)",
                     "f.modified_at BETWEEN ? AND ?", "((f.name LIKE ?) AND (f.name LIKE ?))",
                     "f.id IN (SELECT file_id FROM file_tags INDEXED BY idx_file_tags_tag_id WHERE tag_id IN (?, ?, ?) "
                     "GROUP BY file_id HAVING COUNT(DISTINCT tag_id) = 2)",
                     "f.id IN (SELECT file_id FROM file_color_labels INDEXED BY idx_file_color_labels_color_label_id "
                     "WHERE color_label_id IN (?, ?))",
                     "(" + PREFIX_TEST + " OR " + PREFIX_TEST + ")"}));
    EXPECT_EQ(built.params, (Params{2, 9, "jpg", "ärger", 100,  200,   "%cat%", "%dog%", 3,    5,    3,
                                    7, 8, "/a",  "/a0",   "/a", "/a/", "/b",    "/b0",   "/b", "/b/"}));
    // Sources, dates and folders may be read by an index; the archive and hidden tests never.
    auto count = scopes::count_query_for(built);
    // SQLite refuses a statement whose INDEXED BY index is missing or unusable, so the index name
    // is part of what must hold. The tail is not compared, since the condition list has been
    // checked above.
    EXPECT_TRUE(count.sql.starts_with("SELECT COUNT(*) FROM files f INDEXED BY idx_files_source_modified INNER JOIN "
                                      "sources s ON +f.source_id = s.id "
                                      "WHERE (s.sync_status IS NULL OR s.sync_status != 'disconnected') AND "
                                      "+f.archive_id IS NULL AND +f.is_hidden = 0 AND"))
        << count.sql;
}

// Each filter adds one condition to the three base ones, so it is the last of four. The source id
// too large for a signed 64-bit integer is bound as text. For the root no second slash is added,
// so its range runs from "/" to "0". Percent and underscore need no escaping because folders are
// compared, not matched with LIKE.
TEST(FilterSql, EachSmallerPartHasItsOwnText) {
    struct Case {
        const char* filters;
        std::string condition;
        Params params;
    } cases[] = {
        {R"({"tagFilter":{"tagIds":[4],"mode":"or"}})",
         "f.id IN (SELECT file_id FROM file_tags INDEXED BY idx_file_tags_tag_id WHERE tag_id IN (?))",
         {4}},
        {R"({"colorLabelFilter":{"kind":"any"}})", "f.id IN (SELECT file_id FROM file_color_labels)", {}},
        {R"({"colorLabelFilter":{"kind":"none"}})", "f.id NOT IN (SELECT file_id FROM file_color_labels)", {}},
        {R"({"sourceIds":[18446744073709551615]})", "f.source_id IN (?)", {"18446744073709551615"}},
        {R"({"pathPrefixes":["/"]})", "(" + PREFIX_TEST + ")", {"/", "0", "/", "/"}},
        {R"({"pathPrefixes":["/x\\y%_"]})", "(" + PREFIX_TEST + ")", {"/x\\y%_", "/x\\y%_0", "/x\\y%_", "/x\\y%_/"}},
    };
    for (const auto& c : cases) {
        auto built = build(c.filters);
        ASSERT_EQ(built.conditions.size(), 4u) << c.filters;
        EXPECT_EQ(built.conditions.back(), c.condition) << c.filters;
        EXPECT_EQ(built.params, c.params) << c.filters;
    }
}

TEST(FilterSql, RelativePresetBindsTheWindowStartCountedFromNow) {
    // The two dates are there to be ignored: a relative preset takes its start from the clock and
    // sets no upper bound.
    auto filters = read(R"({"dateRange":{"preset":"last7_days","startDate":1,"endDate":2}})");
    auto built = scopes::build_where_conditions(filters, false, context_at(1'000'000));
    ASSERT_TRUE(built);
    EXPECT_EQ(built->conditions.back(), "f.modified_at >= ?");
    // Seven days are 604,800 seconds, so the bound value is 395,200.
    EXPECT_EQ(built->params, (Params{1'000'000 - 7 * 86400}));
}

TEST(FilterSql, NameQueryCompilesWithTheBooleanLanguageOrFailsTheWholeBuild) {
    auto built = build(R"({"searchText":"report OR \"final draft\" NOT old","tagFilter":{"tagIds":[1],"mode":"or"}})");
    // Index 3 is the first place after the three base conditions.
    EXPECT_EQ(built.conditions[3], "((f.name LIKE ?) OR ((f.name LIKE ?) AND NOT (f.name LIKE ?)))");
    EXPECT_EQ(built.params, (Params{"%report%", "%final draft%", "%old%", 1}));

    // The last text contains a bracket followed by a quote, which would end a plain raw string,
    // hence the named delimiter.
    struct Case {
        const char* filters;
        const char* error;
    } failures[] = {
        {R"({"sourceIds":[1],"searchText":"\"open"})", "INVALID_QUERY:Unterminated quote"},
        {R"({"searchText":"cat AND"})", "INVALID_QUERY:Incomplete query"},
        {R"json({"searchText":"( )"})json", "INVALID_QUERY:Empty group"},
    };
    // A bad name query fails the build even beside a valid source filter, and the count statement
    // passes on the same error unchanged.
    for (const auto& c : failures) {
        auto filters = read(c.filters);
        auto where = scopes::build_where_conditions(filters, false, context_at(0));
        ASSERT_FALSE(where) << c.filters;
        EXPECT_EQ(where.error(), c.error);
        auto count = scopes::build_count_query(filters, false, context_at(0));
        ASSERT_FALSE(count) << c.filters;
        EXPECT_EQ(count.error(), c.error);
    }
}

// SQLite accepts OFFSET only after a LIMIT, so an offset alone is written with LIMIT -1, which
// means no limit. A limit above the signed 64-bit maximum is lowered to it. Only the name column
// is sorted without regard to case.
TEST(FilterSql, ListingSelectsTheFileRowSortsAndPages) {
    using quillmoor::models::SortColumn;
    using quillmoor::models::SortDirection;
    const std::string head = "SELECT f.id, f.source_id, f.name, f.extension, f.path, f.size, f.modified_at, "
                             "f.archive_id, f.archive_path, f.remote_id, f.mime_type, f.is_bundle " +
                             UNKEYED_JOIN + " WHERE " + BASE + " ORDER BY ";
    struct Case {
        std::optional<std::uint64_t> limit, offset;
        SortColumn column;
        SortDirection direction;
        std::string tail;
    } cases[] = {
        {std::nullopt, std::nullopt, SortColumn::Name, SortDirection::Asc, "f.name COLLATE NOCASE ASC"},
        {50, 100, SortColumn::Size, SortDirection::Desc, "f.size DESC LIMIT 50 OFFSET 100"},
        {50, std::nullopt, SortColumn::ModifiedAt, SortDirection::Asc, "f.modified_at ASC LIMIT 50"},
        {std::nullopt, 5, SortColumn::Name, SortDirection::Desc, "f.name COLLATE NOCASE DESC LIMIT -1 OFFSET 5"},
        {18446744073709551615ULL, std::nullopt, SortColumn::Size, SortDirection::Asc,
         "f.size ASC LIMIT 9223372036854775807"},
    };
    for (const auto& c : cases) {
        auto listing = scopes::build_filter_query({}, c.limit, c.offset, c.column, c.direction, false, context_at(0));
        ASSERT_TRUE(listing);
        EXPECT_EQ(listing->sql, head + c.tail);
        // Limit and offset are written into the text as numbers, so they add no parameters.
        EXPECT_TRUE(listing->params.empty());
    }
}
