#pragma once

#include <optional>
#include <string_view>

namespace vistrel {

// The max-size argument as strtod reads it in the C locale, refused when it is
// empty, starts with white space, has anything left over, or is not above 0.
std::optional<double> parse_max_size(std::string_view text);

// The pixel edge a parsed max-size asks for: whole pixels, at least 1, and
// bounded so that no later size computation overflows.
int edge_pixels(double max_size);

} // namespace vistrel
