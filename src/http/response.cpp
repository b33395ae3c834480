/*
 * Looks up an answer's header by name, folding only the letters A to Z whatever the locale.
 */
#include "http/response.hpp"

#include <algorithm>

namespace quillmoor::http {

namespace {

bool same_ascii_case_blind(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

} // namespace

// The view points into this Response, so it must not outlive it or its headers.
std::optional<std::string_view> Response::header(std::string_view name) const {
    for (const auto& h : headers)
        if (same_ascii_case_blind(h.name, name)) return std::string_view(h.value);
    return std::nullopt;
}

} // namespace quillmoor::http
