/*
 * Publishes, reads back and withdraws the small JSON file through which a local client finds the
 * running server. Writing fills a temporary file and renames it over the final path, so a reader
 * finds either the previous text or the complete new one. Removal parses the file first, because
 * another live process may have replaced it with its own. Write errors go back to the caller as
 * messages, while removal errors only reach the log.
 */
#include "mcp/server/endpoint.hpp"

#include <cerrno>

#include <fmt/format.h>

#include "mcp/server/log.hpp"
#include "mcp/server/token.hpp"
#include "platform/sys_files.hpp"
#include "platform/sys_private_files.hpp"
#include "platform/sys_process.hpp"
#include "support/json.hpp"

namespace quillmoor::mcp::server {

namespace fs = std::filesystem;
namespace json = support::json;

namespace {

constexpr mode_t OWNER_ONLY = 0600;

// A name beside the endpoint file that no other writer uses.
fs::path temporary_sibling(const fs::path& path) {
    // Taken from a newly generated token, not the one being published, so the file name reveals
    // nothing of the secret inside. Staying in the same folder lets the rename work within one
    // file system.
    auto suffix = generate_token().substr(0, 16);
    return path.parent_path() / fmt::format(".{}.{}.tmp", path.filename().string(), suffix);
}

std::expected<void, std::string> write_private(const fs::path& temp, std::string_view text) {
    auto fd = platform::sys::create_new_file(temp.string(), OWNER_ONLY);
    if (!fd) return std::unexpected(fmt::format("Failed to create MCP endpoint file: {}", fd.error().message));
    // The umask may have narrowed the mode further; the owner must read it.
    if (auto mode = platform::sys::set_file_mode(*fd, OWNER_ONLY); !mode)
        return std::unexpected(fmt::format("Failed to set MCP endpoint file permissions: {}", mode.error().message));
    if (auto written = platform::sys::write_all(*fd, text); !written)
        return std::unexpected(fmt::format("Failed to write MCP endpoint file: {}", written.error().message));
    // Some write errors surface only on close, so the result is checked here, before the caller
    // renames the file into place.
    if (auto closed = platform::sys::close_checked(std::move(*fd)); !closed)
        return std::unexpected(fmt::format("Failed to write MCP endpoint file: {}", closed.error().message));
    return {};
}

} // namespace

fs::path endpoint_path(const fs::path& data_dir) { return data_dir / ENDPOINT_FILE_NAME; }

std::string endpoint_text(const EndpointInfo& info) {
    json::OrderedJson j;
    j["port"] = info.port;
    j["token"] = info.token;
    j["pid"] = info.pid;
    j["version"] = info.version;
    return j.dump(2);
}

std::expected<EndpointInfo, std::string> parse_endpoint_info(std::string_view text) {
    auto parsed = json::parse_strict(text);
    if (!parsed) return std::unexpected(parsed.error());
    const auto& j = *parsed;
    // Checked before the members are looked up; after that, the first member that fails to decode
    // decides the error returned.
    if (auto object = json::expect_object(j, "EndpointInfo"); !object) return std::unexpected(object.error());
    auto port = json::field<std::uint16_t>(j, "port");
    if (!port) return std::unexpected(port.error());
    auto token = json::field<std::string>(j, "token");
    if (!token) return std::unexpected(token.error());
    auto pid = json::field<std::uint32_t>(j, "pid");
    if (!pid) return std::unexpected(pid.error());
    auto version = json::field<std::string>(j, "version");
    if (!version) return std::unexpected(version.error());
    return EndpointInfo{*port, std::move(*token), *pid, std::move(*version)};
}

std::expected<void, std::string> write_endpoint_file(const fs::path& path, const EndpointInfo& info) {
    auto temp = temporary_sibling(path);
    auto written = write_private(temp, endpoint_text(info));
    if (written) {
        auto renamed = platform::sys::rename_entry(temp.string(), path.string(), platform::sys::RenameMode::Replace);
        if (renamed) return {};
        // A failed rename joins the path of a failed write: the temporary file is deleted, and
        // that deletion's own result is dropped so the caller gets the first error.
        written = std::unexpected(fmt::format("Failed to create MCP endpoint file: {}", renamed.error().message));
    }
    (void)platform::sys::remove_file(temp.string());
    return written;
}

void remove_endpoint_file_at(const fs::path& path) {
    if (auto text = platform::sys::read_whole_file(path.string())) {
        auto info = parse_endpoint_info(*text);
        // Only a readable file naming another live process is kept. One that is unreadable or
        // malformed, carries our own pid, or names a process that has ended falls through to
        // deletion.
        if (info && info->pid != platform::sys::current_pid() && platform::sys::process_exists(info->pid)) {
            logger()->debug("Leaving MCP endpoint file in place: live pid {} owns it", info->pid);
            return;
        }
    }
    auto removed = platform::sys::remove_file(path.string());
    // ENOENT means the file is already gone, which is the wanted result.
    if (!removed && removed.error().errno_code != ENOENT)
        logger()->warn("Failed to remove MCP endpoint file: {}", removed.error().message);
}

} // namespace quillmoor::mcp::server
