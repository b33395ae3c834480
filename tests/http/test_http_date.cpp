/*
 * Runs a table of date strings through parse_http_date and compares each result with the expected
 * Unix seconds, or with nullopt where the text has to be refused.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "http/http_date.hpp"

namespace quillmoor::http {
namespace {

struct DateCase {
    std::string_view text;
    std::optional<std::int64_t> seconds;
};

TEST(HttpDate, ReadsOnlyTheStandardFormWithItsTrueWeekday) {
    // The first row shows that blanks around the text are accepted; the two valid 29 February rows
    // differ by 43200, the twelve hours between them.
    const DateCase cases[] = {
        {" Tue, 03 Jun 2025 10:00:00 GMT ", 1748944800},
        {"Thu, 29 Feb 2024 00:00:00 GMT", 1709164800},
        {"Thu, 29 Feb 2024 12:00:00 GMT", 1709208000},
        {"Mon, 03 Jun 2025 10:00:00 GMT", std::nullopt}, // the 3rd was a Tuesday
        {"Tue, 03 Jun 2025 10:00:00 +0000", std::nullopt},
        {"Thu, 29 Feb 2024 12:00:00 UTC", std::nullopt},
        {"Thursday, 29-Feb-24 12:00:00 GMT", std::nullopt}, // the obsolete RFC 850 form
        {"Sun, 29 Feb 2023 00:00:00 GMT", std::nullopt},    // no such day
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_http_date(c.text), c.seconds) << c.text;
}

} // namespace
} // namespace quillmoor::http
