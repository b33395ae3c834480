/*
 * Checks that sort columns and directions decode from their exact lower-case names, and that other
 * input yields an error saying what was expected. Both enums go through the same json::decode
 * template, and failures are returned as values.
 */
#include <gtest/gtest.h>

#include "models/sort.hpp"

using namespace quillmoor::models;
namespace json = quillmoor::support::json;
using json::Json;

TEST(SortDecode, AcceptsOnlyTheExactLowerCaseTexts) {
    EXPECT_EQ(json::decode<SortColumn>(Json("name")), SortColumn::Name);
    EXPECT_EQ(json::decode<SortColumn>(Json("size")), SortColumn::Size);
    EXPECT_EQ(json::decode<SortColumn>(Json("modified_at")), SortColumn::ModifiedAt);
    EXPECT_EQ(json::decode<SortColumn>(Json("color_label")), SortColumn::ColorLabel);
    EXPECT_EQ(json::decode<SortDirection>(Json("asc")), SortDirection::Asc);
    EXPECT_EQ(json::decode<SortDirection>(Json("desc")), SortDirection::Desc);

    // Four variants are listed after "one of"; with two, as for the direction, the message joins
    // them with "or".
    const char* columns = "expected one of `name`, `size`, `modified_at`, `color_label`";
    struct Case {
        json::DecodeResult<int> result;
        std::string error;
    };
    // Folds both enum results into one type so that columns and directions share a table; the
    // error text passes through unchanged.
    auto as_int = [](auto decoded) -> json::DecodeResult<int> {
        if (!decoded) return std::unexpected(decoded.error());
        return static_cast<int>(*decoded);
    };
    Case cases[] = {
        {as_int(json::decode<SortColumn>(Json("modified"))), std::string("unknown variant `modified`, ") + columns},
        {as_int(json::decode<SortColumn>(Json("Name"))), std::string("unknown variant `Name`, ") + columns},
        {as_int(json::decode<SortColumn>(Json(0))), "invalid type: integer `0`, expected a string"},
        {as_int(json::decode<SortDirection>(Json("DESC"))), "unknown variant `DESC`, expected `asc` or `desc`"},
        {as_int(json::decode<SortDirection>(Json(nullptr))), "invalid type: null, expected a string"},
    };
    for (const auto& c : cases) {
        // An unexpected success must stop the test, since error() needs a failed result.
        ASSERT_FALSE(c.result) << c.error;
        EXPECT_EQ(c.result.error(), c.error);
    }
}
