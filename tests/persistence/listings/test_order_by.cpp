/*
 * Checks the ORDER BY text built from a column, a direction and a table alias, one table row per
 * combination tried. An empty alias must leave out the dot as well, giving size rather than .size.
 */
#include <gtest/gtest.h>

#include "persistence/listings/order_by.hpp"

using namespace quillmoor::models;
using quillmoor::persistence::listings::to_order_by;

TEST(SortOrderBy, BuildsTheExpressionForEachColumnDirectionAndAlias) {
    struct Case {
        // Name sorts ignore ASCII case through NOCASE. For colour labels the direction applies to
        // the label's rank alone: unlabelled files stay last and the name tie-break stays
        // ascending, even when the rank is descending.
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
