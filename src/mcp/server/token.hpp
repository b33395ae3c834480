#pragma once

#include <string>
#include <string_view>

// The connection token of the MCP server: what a client proves it could read
// from the owner-only endpoint file.
namespace quillmoor::mcp::server {

// 32 random bytes from the operating system's generator, as 64 lowercase
// hexadecimal digits (high nibble first). Never logged.
std::string generate_token();

// Whether a presented line equals the token. Lines of the token's length are
// compared in constant time, so timing says nothing about where they differ.
bool token_matches(std::string_view presented, std::string_view token);

} // namespace quillmoor::mcp::server
