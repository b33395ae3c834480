#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillmoor::previews::office {

// The characters a reference stands for, from its name (the text between "&"
// and ";"): "#" and decimal digits or "#x" and hexadecimal digits naming a
// scalar value other than 0, or one of the five predefined entities. Every
// other name (nbsp, a capital "#X", a sign) stands for nothing.
std::optional<std::string> resolve_entity(std::string_view reference);

// Appends the UTF-8 form of a Unicode scalar value.
void append_utf8(std::string& out, char32_t code_point);

} // namespace quillmoor::previews::office
