/*
 * Opens an office file as a ZIP package and streams single members through the XML parser. The
 * size check runs first, so an oversized file is refused before it is opened.
 */
#include "previews/office/office_package.hpp"

#include <fmt/format.h>

#include "platform/file_io.hpp"
#include "previews/office/size_guard.hpp"

namespace quillmoor::previews::office {

std::expected<ZipPackage, std::string> open_office_package(const std::string& path, std::uint64_t limit,
                                                           std::string_view label, std::string_view kind) {
    if (auto size = guard_preview_size(path, limit, label); !size) return std::unexpected(size.error());
    auto file = platform::file_io::open_for_reading(path);
    if (!file) return std::unexpected("Cannot open file: " + file.error().message);
    auto package = ZipPackage::open(std::move(*file));
    if (!package) return std::unexpected(fmt::format("Cannot read {}: {}", kind, package.error()));
    return package;
}

std::expected<XmlEnd, std::string> read_member_xml(ZipMember& member, XmlHandler& handler) {
    // Only a failed read is an error here; broken XML comes back as the value XmlEnd::Malformed,
    // so callers that test only for success keep what the handler gathered.
    return read_xml([&member] { return member.next_chunk(); }, handler);
}

} // namespace quillmoor::previews::office
