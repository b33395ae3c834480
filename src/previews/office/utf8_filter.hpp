#pragma once

#include <string>
#include <string_view>

namespace quillmoor::previews::office {

// Drops the bytes of a stream that are not well-formed UTF-8, keeping
// characters split between chunks whole.
class Utf8Filter {
public:
    // The well-formed part of `chunk`, a partial character at its end held back;
    // valid until the next call.
    std::string_view pass(std::string_view chunk);
    // Whatever is held back at the end of the stream (an incomplete character: dropped).
    std::string_view finish();

private:
    std::string m_carry;
    std::string m_out;
};

} // namespace quillmoor::previews::office
