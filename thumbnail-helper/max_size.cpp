/*
 * Turns the size argument into a number, then into a pixel count. Parsing is strict and
 * independent of the process locale, while the conversion accepts whatever parsing let through and
 * clamps it.
 */
#include "max_size.hpp"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>

#include <locale.h>

namespace vistrel {

namespace {

constexpr double LARGEST_EDGE = 1'000'000.0;

// Needs non-empty text, as front() is undefined otherwise.
bool starts_with_space(std::string_view text) {
    return std::string_view(" \t\n\v\f\r").find(text.front()) != std::string_view::npos;
}

// strtod_l with the C locale, so a decimal comma locale cannot change the reading.
std::optional<double> strtod_c(const std::string& text) {
    locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
    if (c_locale == nullptr) return std::nullopt;
    char* end = nullptr;
    double value = strtod_l(text.c_str(), &end, c_locale);
    freelocale(c_locale);
    // For "12px" the end pointer stops at the p, so the text is refused.
    if (end != text.c_str() + text.size()) return std::nullopt;
    return value;
}

} // namespace

std::optional<double> parse_max_size(std::string_view text) {
    if (text.empty() || starts_with_space(text)) return std::nullopt;
    auto value = strtod_c(std::string(text));
    if (!value || !(*value > 0.0)) return std::nullopt;
    return value;
}

// Clamps before the cast, as converting an out-of-range double to int is undefined: 0.5 gives 1,
// 256.9 gives 256.
int edge_pixels(double max_size) { return static_cast<int>(std::clamp(std::floor(max_size), 1.0, LARGEST_EDGE)); }

} // namespace vistrel
