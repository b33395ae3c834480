#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quillmoor::testing {

// One member of a generated ZIP package: its name and content.
using Member = std::pair<std::string, std::string>;

enum class Encryption { None, Everything };

// Writes a deflated ZIP package, its members encrypted with a password when asked.
void write_zip(const std::string& path, const std::vector<Member>& members, Encryption encryption = Encryption::None);

// A WordprocessingML main part around `body` (paragraphs, with the w prefix declared).
std::string word_document(const std::string& body);
// One paragraph of one plain run.
std::string word_paragraph(const std::string& text);

// A PresentationML slide around `shapes` (p and a prefixes declared).
std::string slide_xml(const std::string& shapes);
// A shape with an optional placeholder type ("" for none, "-" for a ph without type)
// holding one paragraph per text (with its lvl when not negative).
std::string slide_shape(const std::string& placeholder, const std::vector<std::pair<std::string, int>>& paragraphs);

} // namespace quillmoor::testing
