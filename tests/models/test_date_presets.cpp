/*
 * Checks window_start, which turns a relative preset and a current time into the first second of
 * the window, both in UTC Unix seconds. The utc helper builds both sides from calendar dates, so
 * the table reads as dates while plain integers are compared. The current time is an argument, so
 * results do not depend on the clock.
 */
#include <chrono>

#include <gtest/gtest.h>

#include "models/scope.hpp"

using quillmoor::models::scope::RelativeDatePreset;
using quillmoor::models::scope::to_text;
using quillmoor::models::scope::window_start;

namespace {

// Adding hours, minutes and seconds brings the day-based point to second precision, so count()
// yields seconds since 1970; earlier times are negative, as utc(1969, 12, 31, 23) is -3600.
std::int64_t utc(int y, unsigned m, unsigned d, int hh = 0, int mm = 0, int ss = 0) {
    using namespace std::chrono;
    auto date = sys_days{year{y} / month{m} / std::chrono::day{d}};
    return (date + hours{hh} + minutes{mm} + seconds{ss}).time_since_epoch().count();
}

} // namespace

// Day presets subtract whole days and keep the time: 1 March 2024 08:00 less 7 days is 23 February
// 08:00, as that February has 29. ThisMonth drops to midnight on the 1st, which may equal the
// current time.
TEST(RelativeDatePresets, WindowsStartAtTheRightSecondAtMonthAndYearEdges) {
    struct Case {
        RelativeDatePreset preset;
        std::int64_t now;
        std::int64_t start;
    } cases[] = {
        {RelativeDatePreset::Last7Days, utc(2024, 3, 1, 8), utc(2024, 2, 23, 8)},
        {RelativeDatePreset::Last14Days, utc(2024, 1, 5), utc(2023, 12, 22)},
        {RelativeDatePreset::Last30Days, utc(2024, 3, 31, 23, 59, 59), utc(2024, 3, 1, 23, 59, 59)},
        // Same day and time one month back; a shorter month clamps to its last day.
        {RelativeDatePreset::LastMonth, utc(2024, 3, 15, 12, 34, 56), utc(2024, 2, 15, 12, 34, 56)},
        {RelativeDatePreset::LastMonth, utc(2024, 3, 31, 10), utc(2024, 2, 29, 10)},
        {RelativeDatePreset::LastMonth, utc(2023, 3, 31, 10), utc(2023, 2, 28, 10)},
        {RelativeDatePreset::LastMonth, utc(2024, 5, 31), utc(2024, 4, 30)},
        {RelativeDatePreset::LastMonth, utc(2024, 1, 31, 6), utc(2023, 12, 31, 6)},
        {RelativeDatePreset::Last3Months, utc(2024, 5, 31), utc(2024, 2, 29)},
        {RelativeDatePreset::Last3Months, utc(2024, 2, 15), utc(2023, 11, 15)},
        {RelativeDatePreset::Last6Months, utc(2024, 8, 31, 1), utc(2024, 2, 29, 1)},
        {RelativeDatePreset::LastYear, utc(2024, 2, 29, 12), utc(2023, 2, 28, 12)},
        {RelativeDatePreset::LastYear, utc(2025, 1, 1), utc(2024, 1, 1)},
        {RelativeDatePreset::ThisMonth, utc(2024, 3, 31, 23, 59, 59), utc(2024, 3, 1)},
        {RelativeDatePreset::ThisMonth, utc(2024, 3, 1), utc(2024, 3, 1)},
        {RelativeDatePreset::ThisMonth, utc(1969, 12, 31, 23), utc(1969, 12, 1)},
    };
    for (const auto& c : cases) {
        auto start = window_start(c.preset, c.now);
        ASSERT_TRUE(start) << to_text(c.preset);
        EXPECT_EQ(*start, c.start) << to_text(c.preset) << " at " << c.now;
    }
    // A custom range carries its own bounds, so there is no start to derive.
    EXPECT_FALSE(window_start(RelativeDatePreset::CustomRange, utc(2024, 3, 1)));
}
