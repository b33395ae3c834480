#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "previews/office/xml_reader.hpp"
#include "previews/office/zip_package.hpp"

namespace quillmoor::previews::office {

// The steps every office preview opens its file with: the size check under
// `label` ("Document", "Presentation"), "Cannot open file: {}", then
// "Cannot read {kind}: {}" when the file is no ZIP package.
std::expected<ZipPackage, std::string> open_office_package(const std::string& path, std::uint64_t limit,
                                                           std::string_view label, std::string_view kind);

// Streams a member's XML into `handler`; fails with the member's read error.
std::expected<XmlEnd, std::string> read_member_xml(ZipMember& member, XmlHandler& handler);

} // namespace quillmoor::previews::office
