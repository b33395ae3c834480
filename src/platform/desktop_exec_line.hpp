#pragma once

#include <expected>
#include <string>
#include <vector>

namespace quillmoor::platform {

// What the field codes of a desktop thumbnailer's Exec line stand for.
struct FieldValues {
    std::string input_path;  // %i
    std::string input_uri;   // %u
    std::string output_path; // %o
    std::string size;        // %s
};

// The argument list of an Exec line (desktop entry rules: arguments split on
// spaces, double quotes with \" \` \$ \\ escapes inside), with %i, %u, %o and
// %s replaced as whole arguments and %% as a literal percent sign. A field
// code inside a longer argument, an unknown code or an open quote makes the
// line unusable; the error says why.
std::expected<std::vector<std::string>, std::string> expand_exec_line(const std::string& exec,
                                                                      const FieldValues& values);

} // namespace quillmoor::platform
