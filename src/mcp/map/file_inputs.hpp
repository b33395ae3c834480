#pragma once

// The arguments of "get_file" and "open_file": a catalogue id, no path.

#include <cstdint>

#include "support/json.hpp"

namespace quillmoor::mcp::map {

struct GetFileInput {
    std::uint64_t file_id = 0;
    bool include_web_link = false; // true or false only; null is refused

    static support::json::DecodeResult<GetFileInput> decode(const support::json::Json& value);
};

struct OpenFileInput {
    std::uint64_t file_id = 0;

    static support::json::DecodeResult<OpenFileInput> decode(const support::json::Json& value);
};

} // namespace quillmoor::mcp::map
