#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The names a kept-both copy takes beside the one it would have replaced,
// shared by the file operations and archive extraction.
namespace quillmoor::support::keep_both {

// The keep-both names for a stem and an extension text (".pdf" or empty):
// "{stem} ({n}){ext}" for n = 2 ..= max + 1, then one name with the Unix
// milliseconds in place of n, read when that name is produced.
class Candidates {
public:
    Candidates(std::string stem, std::string extension, std::uint32_t max);

    // The next name, or nothing when the sequence is used up.
    std::optional<std::string> next();

private:
    std::string m_stem;
    std::string m_extension;
    std::uint64_t m_next = 2;
    std::uint64_t m_last;
    bool m_stamped = false;
};

Candidates candidates_from(std::string stem, std::string extension, std::uint32_t max);

// Now in Unix milliseconds (0 before 1970), the number of a time-stamped name.
std::uint64_t now_ms();

} // namespace quillmoor::support::keep_both
