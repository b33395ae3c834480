/*
 * Walks a JSON value in place and rewrites whole floats as integers.
 */
#include "mcp/map/whole_numbers.hpp"

#include <cmath>
#include <cstdint>

namespace quillmoor::mcp::map {

namespace {

// 2^63 and 2^64, exactly representable as doubles.
constexpr double SIGNED_END = 9223372036854775808.0;
constexpr double UNSIGNED_END = 18446744073709551616.0;

void integer_from_whole_float(support::json::Json& number) {
    double value = number.get<double>();
    // NaN and the infinities must go first, since trunc leaves an infinity equal to itself.
    if (!std::isfinite(value) || std::trunc(value) != value) return;
    // The upper bounds are exclusive because casting an out-of-range double is undefined. 16.0
    // becomes signed 16, while 2^63 itself goes to the unsigned branch.
    if (value >= -SIGNED_END && value < SIGNED_END)
        number = static_cast<std::int64_t>(value);
    else if (value >= 0 && value < UNSIGNED_END)
        number = static_cast<std::uint64_t>(value);
}

} // namespace

void whole_numbers_as_integers(support::json::Json& value) {
    if (value.is_number_float()) {
        integer_from_whole_float(value);
    } else if (value.is_structured()) {
        for (auto& item : value) whole_numbers_as_integers(item);
    }
}

} // namespace quillmoor::mcp::map
