#include <gtest/gtest.h>

#include "models/sort.hpp"

using namespace quillmoor::models;
namespace json = quillmoor::support::json;
using json::Json;

TEST(SortOrderBy, BuildsTheExpressionForEachColumnDirectionAndAlias) {
    struct Case {
        SortColumn column;
        SortDirection direction;
        const char* alias;
        const char* expected;
    } cases[] = {
        {SortColumn::Name, SortDirection::Desc, "f", "f.name COLLATE NOCASE DESC"},
        {SortColumn::Name, SortDirection::Asc, "", "name COLLATE NOCASE ASC"},
        {SortColumn::Size, SortDirection::Asc, "", "size ASC"},
        {SortColumn::Size, SortDirection::Desc, "f", "f.size DESC"},
        {SortColumn::ModifiedAt, SortDirection::Desc, "", "modified_at DESC"},
        {SortColumn::ModifiedAt, SortDirection::Asc, "f", "f.modified_at ASC"},
        {SortColumn::ColorLabel, SortDirection::Desc, "f",
         "(SELECT cl.sort_order FROM file_color_labels fcl JOIN color_labels cl ON cl.id = fcl.color_label_id "
         "WHERE fcl.file_id = f.id) DESC NULLS LAST, f.name COLLATE NOCASE ASC"},
        {SortColumn::ColorLabel, SortDirection::Asc, "",
         "(SELECT cl.sort_order FROM file_color_labels fcl JOIN color_labels cl ON cl.id = fcl.color_label_id "
         "WHERE fcl.file_id = id) ASC NULLS LAST, name COLLATE NOCASE ASC"},
    };
    for (const auto& c : cases) EXPECT_EQ(to_order_by(c.column, c.direction, c.alias), c.expected);
}

TEST(SortDecode, AcceptsOnlyTheExactLowerCaseTexts) {
    EXPECT_EQ(json::decode<SortColumn>(Json("name")), SortColumn::Name);
    EXPECT_EQ(json::decode<SortColumn>(Json("size")), SortColumn::Size);
    EXPECT_EQ(json::decode<SortColumn>(Json("modified_at")), SortColumn::ModifiedAt);
    EXPECT_EQ(json::decode<SortColumn>(Json("color_label")), SortColumn::ColorLabel);
    EXPECT_EQ(json::decode<SortDirection>(Json("asc")), SortDirection::Asc);
    EXPECT_EQ(json::decode<SortDirection>(Json("desc")), SortDirection::Desc);

    const char* columns = "expected one of `name`, `size`, `modified_at`, `color_label`";
    struct Case {
        json::DecodeResult<int> result;
        std::string error;
    };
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
        ASSERT_FALSE(c.result) << c.error;
        EXPECT_EQ(c.result.error(), c.error);
    }
}
