#pragma once

// Whether a folder about to become a local source is one already catalogued
// (under any spelling), lies inside one, or contains one.

#include <optional>
#include <string>
#include <string_view>

#include "persistence/sources/sources.hpp"

namespace quillmoor::persistence::sources {

// The real location of a path with a trailing '/' (the text unchanged, plus
// '/', when it cannot be resolved; "" becomes "/"). Reads the file system.
std::string normalize_path(std::string_view path);

// The local source, whatever its status, whose folder `path` names: stored
// with exactly this text, or the same folder spelt otherwise (a trailing '/',
// a symbolic link, "..") once both are normalised.
MessageResult<std::optional<Source>> find_source_of_same_folder(const store::Database& db, std::string_view path);

// An existing local source that a new path overlaps.
struct Overlap {
    Source source;
    // True when the new path contains the source; false when it lies inside it.
    bool contains = false;
};

// The first local, not disconnected source (in the catalogue's order) that
// `path` lies strictly inside or strictly contains, comparing normalised
// paths byte for byte on component boundaries and never across volumes.
// The same path is no overlap (get_source_by_path finds that).
MessageResult<std::optional<Overlap>> find_overlapping_source(const store::Database& db, std::string_view path);

} // namespace quillmoor::persistence::sources
