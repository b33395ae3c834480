/*
 * Parses the fixed 29-character HTTP date by position, checks the fields' ranges and turns the
 * date into a day count since 1970. That count also yields the weekday to compare with the written
 * one, so this check comes after the others.
 */
#include "http/http_date.hpp"

#include <array>

namespace quillmoor::http {

namespace {

// Starts at Thursday because day 0, 1970-01-01, was one.
constexpr std::array<std::string_view, 7> WEEKDAYS{"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
constexpr std::array<std::string_view, 12> MONTHS{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Days since 1970-01-01 of a civil date (Howard Hinnant's algorithm).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // Years run from March here, which puts the leap day last. For 3 June 2025: era 5, yoe 25, doy
    // 94, doe 9225, giving 5 * 146097 + 9225 - 719468 = 20242.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool read_number(std::string_view text, std::size_t at, std::size_t digits, unsigned& out) {
    if (at + digits > text.size()) return false;
    out = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        char c = text[at + i];
        if (c < '0' || c > '9') return false;
        out = out * 10 + unsigned(c - '0');
    }
    return true;
}

} // namespace

std::optional<std::int64_t> parse_http_date(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    // "Tue, 03 Jun 2025 10:00:00 GMT": 29 characters at fixed places.
    if (text.size() != 29 || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' || text[16] != ' ' ||
        text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT")
        return std::nullopt;
    unsigned day = 0, year = 0, hour = 0, minute = 0, second = 0;
    if (!read_number(text, 5, 2, day) || !read_number(text, 12, 4, year) || !read_number(text, 17, 2, hour) ||
        !read_number(text, 20, 2, minute) || !read_number(text, 23, 2, second))
        return std::nullopt;
    unsigned month = 0;
    while (month < 12 && MONTHS[month] != text.substr(8, 3)) ++month;
    // A second of 60 is let through for leap seconds; 23:59:60 comes out as the next day's
    // 00:00:00.
    if (month == 12 || day < 1 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    static constexpr std::array<unsigned, 12> LENGTHS{31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // LENGTHS allows 29 February, so common years are refused here: 1900 has no such day, 2000
    // does.
    if (day > LENGTHS[month] || (month == 1 && day == 29 && !leap)) return std::nullopt;
    std::int64_t days = days_from_civil(year, month + 1, day);
    // The added 7 keeps days before 1970 within 0 to 6: -1 gives 6, "Wed". Day 20242 gives 5,
    // "Tue".
    std::int64_t weekday = ((days % 7) + 7) % 7;
    if (WEEKDAYS[static_cast<std::size_t>(weekday)] != text.substr(0, 3)) return std::nullopt;
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

} // namespace quillmoor::http
