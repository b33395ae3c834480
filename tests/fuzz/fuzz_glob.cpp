// Matches arbitrary globs against arbitrary paths (split at the first NUL;
// the first byte picks the slash rule). Matching reads the path once, so
// even the repeated "**/" that once took seconds per path answers at once;
// a pattern matches itself when it holds no special character.

#include <string>

#include "fuzz_support.hpp"
#include "support/wildmatch.hpp"

using namespace quillmoor;
using fuzzing::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto [choice, text] = fuzzing::split_variant(data, size);
    auto split = text.find('\0');
    std::string_view pattern = text.substr(0, split);
    std::string_view path = split == std::string_view::npos ? std::string_view() : text.substr(split + 1);
    auto rule = choice % 2 ? support::SlashRule::PathSegments : support::SlashRule::Anywhere;
    (void)support::wildmatch(pattern, path, rule);
    if (pattern.find_first_of("*?[\\") == std::string_view::npos) require(support::wildmatch(pattern, pattern, rule));
    return 0;
}
