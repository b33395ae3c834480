#include "models/ids.hpp"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace quillmoor::models {
namespace {

// Unsigned ids from the page become row ids once; past the rowid range they
// become the one id no row has, never a wrapped negative that could match.
TEST(RowIds, UnsignedWireIdsMapIntoTheRowidRange) {
    constexpr auto I64_MAX = std::numeric_limits<std::int64_t>::max();
    const struct {
        UnsignedWireId wire;
        std::int64_t row;
    } cases[] = {
        {0, 0},
        {1, 1},
        {static_cast<UnsignedWireId>(I64_MAX), I64_MAX},
        {static_cast<UnsignedWireId>(I64_MAX) + 1, NO_ROW_ID},
        {std::numeric_limits<UnsignedWireId>::max(), NO_ROW_ID},
    };
    for (const auto& c : cases) EXPECT_EQ(row_id_from_wire(c.wire), c.row) << c.wire;
}

} // namespace
} // namespace quillmoor::models
