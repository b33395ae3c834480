// Serial dates to calendar text. Day 0 is 1899-12-30, so that serial 61 is
// 1 March 1900 as in the workbooks; serials below 60 are moved on by a day,
// which folds the 1900 system's phantom 29 February away.
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "previews/sheets/cell.hpp"

namespace quillmoor::previews::sheets {

namespace {

constexpr std::int64_t MS_PER_DAY = 86'400'000;
// Day 0 of the 1904 system, 1 January 1904, has serial 1462 in the 1900 system.
constexpr double DAYS_1900_TO_1904 = 1462;
constexpr std::int64_t LOWEST_YEAR = -262'144, HIGHEST_YEAR = 262'143;

struct CivilDate {
    std::int64_t year;
    unsigned month, day;
};

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's algorithms).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // The year is counted from March, so January and February belong to the year before and a leap
    // day comes last.
    y -= m <= 2;
    std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    auto yoe = static_cast<unsigned>(y - era * 400);
    unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

CivilDate civil_from_days(std::int64_t z) {
    z += 719468;
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    auto doe = static_cast<unsigned>(z - era * 146097);
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned mp = (5 * doy + 2) / 153;
    unsigned d = doy - (153 * mp + 2) / 5 + 1;
    unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

// Rounds down for negative values too: -1 over 86400000 gives -1, not 0, so the time left over
// within the day is never negative.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Years outside 0 to 9999 carry a sign: 12345 gives "+12345" and -5 gives "-0005".
std::string year_text(std::int64_t year) {
    if (year >= 0 && year <= 9999) return fmt::format("{:04}", year);
    return fmt::format("{:+05}", year);
}

} // namespace

std::string format_date_time(const ExcelDateTime& date) {
    double days = date.serial + (date.is_1904 ? DAYS_1900_TO_1904 : 0);
    // Serial 1 becomes day 2, which is 1 January 1900, and 59 becomes day 60, 28 February. Serial
    // 60, the phantom day, is not moved and shows 28 February as well.
    if (days < 60) days += 1;
    double ms = std::round(days * MS_PER_DAY);
    // Written as a negated comparison so that NaN is caught too; the bound keeps the cast below
    // within 64 bits.
    if (!(std::fabs(ms) < 9.2e18)) return format_number(date.serial);
    auto total = static_cast<std::int64_t>(ms);
    std::int64_t day = floor_div(total, MS_PER_DAY), in_day = total - day * MS_PER_DAY;
    auto civil = civil_from_days(day + days_from_civil(1899, 12, 30));
    if (civil.year < LOWEST_YEAR || civil.year > HIGHEST_YEAR) return format_number(date.serial);
    std::int64_t seconds = in_day / 1000;
    return fmt::format("{}-{:02}-{:02} {:02}:{:02}:{:02}", year_text(civil.year), civil.month, civil.day,
                       seconds / 3600, seconds / 60 % 60, seconds % 60);
}

} // namespace quillmoor::previews::sheets
