#pragma once

// The checks a folder passes before it becomes a local source, in a fixed
// order: it exists, is a directory, can be listed, is not a source already
// (under any spelling), is not the system root unless the user allowed it,
// and does not overlap another local source.

#include <expected>
#include <optional>
#include <string>

#include "models/add_source_result.hpp"
#include "persistence/db/database.hpp"

namespace quillmoor::commands::source {

// The switch that allows "/" as a source: on only when stored as exactly
// "true"; a missing row or any failure counts as off.
bool read_allow_system_drive_sources(const persistence::store::Database& db);

// The first objection (any AddSourceResult but "success" and "valid"), none,
// or the catalogue's failure text. A path holding a NUL byte is refused as
// missing before the file system is asked.
std::expected<std::optional<models::AddSourceResult>, std::string>
validate_local_source_path(const std::string& path, const persistence::store::Database& db, bool allow_system_root);

// The folder without the '/' it may end in ("/a/b/" gives "/a/b"): child
// paths are built as folder + "/" + name, so a kept '/' would double it.
// "/" itself, or a path of slashes only, stays "/".
std::string without_trailing_slashes(std::string path);

// True for the file-system root, also when it is spelt otherwise ("/tmp/..",
// a link to "/"); reads the file system.
bool names_system_root(const std::string& path);

} // namespace quillmoor::commands::source
