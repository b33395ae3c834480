// The argument records on their own: filter translation and folder order.

#include <gtest/gtest.h>

#include "mcp/map/browse_input.hpp"
#include "mcp/map/filter_input.hpp"

using namespace quillmoor;
using mcp::map::FileFilterInput;
using models::indexed_file::IndexedFile;
using Json = support::json::Json;

namespace {

// A decode failure is recorded by the EXPECT, and default criteria are returned so that a failed
// result is not dereferenced.
models::scope::FilterCriteria criteria_of(const Json& arguments) {
    auto input = FileFilterInput::decode_fields(arguments);
    EXPECT_TRUE(input) << input.error();
    return input ? input->to_filter_criteria() : models::scope::FilterCriteria{};
}

IndexedFile file(std::uint64_t id, std::string name, std::uint64_t size = 0) {
    IndexedFile f;
    f.id = id;
    f.name = std::move(name);
    f.size = size;
    return f;
}

std::vector<std::uint64_t> ids_of(const std::vector<IndexedFile>& files) {
    std::vector<std::uint64_t> ids;
    for (const auto& f : files) ids.push_back(f.id);
    return ids;
}

} // namespace

// A key counts when it would narrow something: blank text, empty lists and a tag_mode without tags
// leave the criteria at their defaults.
TEST(FilterInput, OnlyMeaningfulKeysBecomeCriteria) {
    EXPECT_EQ(criteria_of(Json::object()), models::scope::FilterCriteria{});
    EXPECT_EQ(criteria_of({{"query", "   "}, {"path_prefix", ""}, {"tag_mode", "and"}, {"tag_ids", Json::array()}}),
              models::scope::FilterCriteria{});
    // A specific label filter with no ids is dropped, just like an empty tag list.
    EXPECT_EQ(criteria_of({{"label_filter", {{"kind", "specific"}, {"label_ids", Json::array()}}}}),
              models::scope::FilterCriteria{});

    // Values that count pass through untouched: the outer spaces, the repeated 3 and the dot and
    // capitals of .PDF are kept. Blankness decides whether a key is used, not how its text is
    // stored.
    auto full = criteria_of({{"query", " report "},
                             {"source_ids", {3, 3}},
                             {"extensions", {".PDF"}},
                             {"path_prefix", " /a "},
                             {"tag_ids", {1}},
                             {"tag_mode", "and"},
                             {"label_filter", {{"kind", "none"}, {"label_ids", {4}}}}});
    EXPECT_EQ(full.search_text, " report ");
    EXPECT_EQ(full.source_ids, (std::vector<std::uint64_t>{3, 3}));
    EXPECT_EQ(full.type_filters, (std::vector<std::string>{".PDF"}));
    EXPECT_EQ(full.path_prefixes, (std::vector<std::string>{" /a "}));
    ASSERT_TRUE(full.tag_filter);
    EXPECT_EQ(full.tag_filter->mode, models::tag::TagFilterMode::And);
    ASSERT_TRUE(full.color_label_filter);
    EXPECT_EQ(full.color_label_filter->kind, models::color_label::ColorLabelFilterKind::None);
    EXPECT_FALSE(full.date_range);
    EXPECT_FALSE(full.content_search_query);
}

TEST(FolderOrder, NamesFoldOnlyAsciiLettersAndBundlesFollowFilesAmongEquals) {
    // Folded, the ASCII names are b, b2 and a. The name of id 3 begins with byte 0xC3, above the
    // ASCII letters, so it comes last; without folding, B2 (0x42) would come before a (0x61).
    auto by_name =
        mcp::map::order_folder_files({file(1, "b"), file(2, "B2"), file(3, "\xc3\x89t\xc3\xa9"), file(4, "a")}, {},
                                     mcp::map::SearchSortInput::Name, false);
    EXPECT_EQ(ids_of(by_name), (std::vector<std::uint64_t>{4, 1, 2, 3}));

    // Descending by size puts y (9) first; x and App.app tie at 5, and the file from the first
    // list stays ahead of the bundle from the second.
    auto by_size = mcp::map::order_folder_files({file(1, "x", 5), file(2, "y", 9)}, {file(3, "App.app", 5)},
                                                mcp::map::SearchSortInput::Size, true);
    EXPECT_EQ(ids_of(by_size), (std::vector<std::uint64_t>{2, 1, 3}));
}
