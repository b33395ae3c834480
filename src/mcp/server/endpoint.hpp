#pragma once

// The endpoint file "mcp-endpoint.json" that announces a running MCP server
// to local clients (the stdio relay among them): port, token, pid, version.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace quillmoor::mcp::server {

inline constexpr const char* ENDPOINT_FILE_NAME = "mcp-endpoint.json";

// The content of the endpoint file.
struct EndpointInfo {
    std::uint16_t port = 0;
    std::string token;
    std::uint32_t pid = 0;
    std::string version;

    bool operator==(const EndpointInfo&) const = default;
};

// The endpoint file's path inside the application data folder.
std::filesystem::path endpoint_path(const std::filesystem::path& data_dir);

// The file's text: two-space indentation, members in the order port, token,
// pid, version, no newline at the end.
std::string endpoint_text(const EndpointInfo& info);

// Reads the file's text: every member required, none twice, unknown ones
// ignored; fails with the decoder's message.
std::expected<EndpointInfo, std::string> parse_endpoint_info(std::string_view text);

// Writes the file readable by the owner only. The bytes go into a fresh
// owner-only file beside it that is then renamed into place, so the token is
// never readable through an older file with wider permissions.
std::expected<void, std::string> write_endpoint_file(const std::filesystem::path& path, const EndpointInfo& info);

// Deletes the file unless it names another process that is still alive.
// Never fails to the caller: problems are logged.
void remove_endpoint_file_at(const std::filesystem::path& path);

} // namespace quillmoor::mcp::server
