/*
 * Pins the JSON form of FilterCriteria and Scope as exact text. Records are written with
 * to_json_text or to_json and criteria are read with filter_criteria_from_text, so key order,
 * omitted parts and error wording are checked against literal strings. Reading is strict about
 * types, variants and repeated keys but ignores unknown ones, and failures come back as error
 * values. Other cases cover when a filter counts as empty and how view modes are read, strictly
 * from arguments and leniently from stored text.
 */
#include <gtest/gtest.h>

#include "models/scope.hpp"

namespace scope = quillmoor::models::scope;
namespace json = quillmoor::support::json;
using quillmoor::models::color_label::ColorLabelFilter;
using quillmoor::models::color_label::ColorLabelFilterKind;
using quillmoor::models::tag::TagFilter;
using quillmoor::models::tag::TagFilterMode;

namespace {

// Fills each key seen in the expected text, so the round trip would show a part that the writer or
// reader forgets.
scope::FilterCriteria full_record() {
    scope::FilterCriteria f;
    // The second id is the largest u64, 2^64 - 1. It fits neither a signed 64-bit integer nor,
    // exactly, a double, so it must stay unsigned throughout.
    f.source_ids = {1, 18446744073709551615ULL};
    f.type_filters = {"JPG", "pdf"};
    f.date_range = scope::DateRange{scope::RelativeDatePreset::CustomRange, 100, 200};
    f.search_text = "report OR \"final draft\"";
    // The second prefix holds one backslash in memory, doubled in the JSON text; % and _ are
    // written as they are.
    f.path_prefixes = {"/Docs", "/a\\b%_"};
    f.content_search_query = "budget";
    f.tag_filter = TagFilter{{3, 5}, TagFilterMode::And};
    f.color_label_filter = ColorLabelFilter{ColorLabelFilterKind::Specific, {2}};
    return f;
}

} // namespace

TEST(FilterCriteriaJson, WritesKeysInRecordOrderAndReadsThemBack) {
    auto written = scope::to_json_text(full_record());
    ASSERT_TRUE(written) << written.error();
    const auto& text = *written;
    EXPECT_EQ(text, R"({"sourceIds":[1,18446744073709551615],"typeFilters":["JPG","pdf"],)"
                    R"("dateRange":{"preset":"custom_range","startDate":100,"endDate":200},)"
                    R"("searchText":"report OR \"final draft\"","pathPrefixes":["/Docs","/a\\b%_"],)"
                    R"("contentSearchQuery":"budget","tagFilter":{"tagIds":[3,5],"mode":"and"},)"
                    R"("colorLabelFilter":{"kind":"specific","labelIds":[2]}})");
    auto back = scope::filter_criteria_from_text(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, full_record());
}

// sourceIds and typeFilters are written even when empty, while an empty pathPrefixes is left out.
// Optional parts go by presence: null reads as absent, yet an empty searchText is a value and
// stays. labelIds goes out with the specific kind but not with none, so the 4 in the last case is
// lost.
TEST(FilterCriteriaJson, AbsentPartsAreLeftOutAndEmptyListsKeptOnlyWhereRequired) {
    struct Case {
        const char* input;
        const char* written;
    } cases[] = {
        {"{}", R"({"sourceIds":[],"typeFilters":[]})"},
        {R"({"pathPrefixes":[],"searchText":""})", R"({"sourceIds":[],"typeFilters":[],"searchText":""})"},
        {R"({"dateRange":null,"searchText":null,"tagFilter":null,"colorLabelFilter":null,"contentSearchQuery":null})",
         R"({"sourceIds":[],"typeFilters":[]})"},
        {R"({"unknownKey":{"deep":[1]},"typeFilters":["txt"]})", R"({"sourceIds":[],"typeFilters":["txt"]})"},
        {R"({"dateRange":{"preset":"custom_range","startDate":5,"extra":1}})",
         R"({"sourceIds":[],"typeFilters":[],"dateRange":{"preset":"custom_range","startDate":5}})"},
        {R"({"dateRange":{"preset":"last7_days","startDate":null,"endDate":null}})",
         R"({"sourceIds":[],"typeFilters":[],"dateRange":{"preset":"last7_days"}})"},
        {R"({"colorLabelFilter":{"kind":"none","labelIds":[4]}})",
         R"({"sourceIds":[],"typeFilters":[],"colorLabelFilter":{"kind":"none"}})"},
    };
    for (const auto& c : cases) {
        auto read = scope::filter_criteria_from_text(c.input);
        ASSERT_TRUE(read) << c.input << ": " << read.error();
        // A failed write becomes the text "failed", which matches no row, so it shows up as a
        // mismatch rather than a bad dereference.
        EXPECT_EQ(scope::to_json_text(*read).value_or("failed"), c.written) << c.input;
    }
}

// Null passes for optional parts but not for lists, so pathPrefixes may be missing or empty yet
// not null. A negative id is an invalid value, a fraction an invalid type. Variants match by exact
// case, and a repeated key fails even when both values agree, as with last_year. The specific kind
// needs labelIds, which none can do without.
TEST(FilterCriteriaJson, MalformedRecordsFailWithTheStrictMessages) {
    struct Case {
        const char* input;
        const char* error;
    } cases[] = {
        {R"({"sourceIds":null})", "invalid type: null, expected a sequence"},
        {R"({"sourceIds":[-1]})", "invalid value: integer `-1`, expected u64"},
        {R"({"typeFilters":"jpg"})", "invalid type: string \"jpg\", expected a sequence"},
        {R"({"pathPrefixes":null})", "invalid type: null, expected a sequence"},
        {R"({"searchText":5})", "invalid type: integer `5`, expected a string"},
        {R"({"dateRange":{"startDate":1}})", "missing field `preset`"},
        {R"({"dateRange":{"preset":"yesterday"}})",
         "unknown variant `yesterday`, expected one of `last7_days`, `last14_days`, `last30_days`, `last_month`, "
         "`last3_months`, `last6_months`, `last_year`, `this_month`, `custom_range`"},
        {R"({"dateRange":{"preset":"Last7_days"}})",
         "unknown variant `Last7_days`, expected one of `last7_days`, `last14_days`, `last30_days`, `last_month`, "
         "`last3_months`, `last6_months`, `last_year`, `this_month`, `custom_range`"},
        {R"({"dateRange":{"preset":"custom_range","startDate":1.5}})",
         "invalid type: floating point `1.5`, expected i64"},
        {R"({"tagFilter":{"tagIds":[1]}})", "missing field `mode`"},
        {R"({"tagFilter":{"mode":"or"}})", "missing field `tagIds`"},
        {R"({"tagFilter":{"tagIds":[1],"mode":"xor"}})", "unknown variant `xor`, expected `or` or `and`"},
        {R"({"tagFilter":{"tagIds":[3,-1],"mode":"or"}})", "invalid value: integer `-1`, expected u64"},
        {R"({"tagFilter":{"tagIds":[1.5],"mode":"or"}})", "invalid type: floating point `1.5`, expected u64"},
        {R"({"colorLabelFilter":{}})", "missing field `kind`"},
        {R"({"colorLabelFilter":{"kind":"specific"}})", "missing field `labelIds`"},
        {R"({"colorLabelFilter":{"kind":"red"}})", "unknown variant `red`, expected one of `any`, `none`, `specific`"},
        {R"({"searchText":"a","searchText":"b"})", "duplicate field `searchText`"},
        {R"({"dateRange":{"preset":"last_year","preset":"last_year"}})", "duplicate field `preset`"},
        {R"([])", "invalid type: sequence, expected struct FilterCriteria"},
        {R"({"sourceIds":[1)", "invalid JSON"},
    };
    for (const auto& c : cases) {
        auto read = scope::filter_criteria_from_text(c.input);
        ASSERT_FALSE(read) << c.input;
        EXPECT_EQ(read.error(), c.error) << c.input;
    }
}

TEST(FilterCriteriaJson, TextThatIsNotUtf8FailsToWriteInsteadOfBeingAltered) {
    scope::FilterCriteria f;
    // The byte 0xFF cannot occur in UTF-8. One bad string fails the whole write, with no partial
    // text returned.
    f.path_prefixes = {"/bad\xff"};
    auto written = scope::to_json_text(f);
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().find("invalid UTF-8"), std::string::npos) << written.error();
}

// Empty texts, an empty prefix list and a tag filter without tags do not count, but text made of
// spaces does, unlike the MCP query argument, where blank text is dropped. Date and label filters
// count by being present, even a specific kind with no ids or a custom range without bounds.
TEST(FilterCriteriaJson, EmptinessFollowsTheSavedScopeRule) {
    struct Case {
        const char* input;
        bool empty;
    } cases[] = {
        {"{}", true},
        {R"({"searchText":"","contentSearchQuery":"","tagFilter":{"tagIds":[],"mode":"and"},"pathPrefixes":[]})", true},
        {R"({"searchText":"  "})", false},
        {R"({"colorLabelFilter":{"kind":"specific","labelIds":[]}})", false},
        {R"({"dateRange":{"preset":"custom_range"}})", false},
        {R"({"sourceIds":[1]})", false},
        {R"({"tagFilter":{"tagIds":[1],"mode":"or"}})", false},
    };
    for (const auto& c : cases) {
        auto read = scope::filter_criteria_from_text(c.input);
        ASSERT_TRUE(read) << c.input;
        EXPECT_EQ(scope::is_empty(*read), c.empty) << c.input;
    }
}

TEST(ScopeJson, WritesAllSixKeysInOrderWithFiltersAsAnObject) {
    scope::Scope s{7, "Recent photos", {}, scope::ViewMode::Grid, 1700000000, -3};
    s.filters.type_filters = {"jpg"};
    EXPECT_EQ(scope::to_json(s).dump(),
              R"({"id":7,"name":"Recent photos","filters":{"sourceIds":[],"typeFilters":["jpg"]},)"
              R"("view":"grid","createdAt":1700000000,"displayOrder":-3})");
    // Goes through text again, so the decoder is given what a reader of the written record would
    // parse.
    auto filters = scope::FilterCriteria::decode(json::Json::parse(scope::to_json(s)["filters"].dump()));
    ASSERT_TRUE(filters);
    EXPECT_EQ(*filters, s.filters);
}

// Two readers for the same names: decode reports a wrong spelling as an error, while
// view_mode_from_str returns a plain mode and gives Flat for "Grid" or an empty text.
TEST(ScopeJson, ViewModeArgumentsAreExactButStoredTextsFallBackToFlat) {
    for (auto name : {"flat", "folder", "column", "grid"}) {
        auto decoded = json::decode<scope::ViewMode>(json::Json(name));
        ASSERT_TRUE(decoded) << name;
        EXPECT_EQ(scope::to_text(*decoded), name);
        EXPECT_EQ(scope::view_mode_from_str(name), *decoded);
    }
    auto grid_upper = json::decode<scope::ViewMode>(json::Json("Grid"));
    ASSERT_FALSE(grid_upper);
    EXPECT_EQ(grid_upper.error(), "unknown variant `Grid`, expected one of `flat`, `folder`, `column`, `grid`");
    EXPECT_EQ(scope::view_mode_from_str("Grid"), scope::ViewMode::Flat);
    EXPECT_EQ(scope::view_mode_from_str(""), scope::ViewMode::Flat);

    // Success and presence are separate: a null key decodes without error to an optional holding
    // nothing.
    auto absent = json::field<std::optional<scope::ViewMode>>(json::Json::parse(R"({"view":null})"), "view");
    ASSERT_TRUE(absent);
    EXPECT_FALSE(absent->has_value());
}
