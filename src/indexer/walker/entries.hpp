#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "models/file_entry.hpp"

namespace quillmoor::indexer::walker {

// One walked file, symbolic link to a file, or application bundle.
using models::file_entry::FileEntry;

// One directory the walk entered.
struct DirectoryEntry {
    std::string name;
    std::string path;

    bool operator==(const DirectoryEntry&) const = default;
};

// What a walk left out and why; the index run decides from these whether its
// index is complete.
struct WalkSkips {
    std::uint64_t unreadable = 0;    // listings or entries the walk could not read
    std::uint64_t unclassified = 0;  // entries without a type, regular files whose metadata failed
    std::uint64_t invalid_names = 0; // names that are not valid UTF-8 (skipped with everything below them)
};

// The result of a walk that its chunk handler did not fail.
struct WalkOutcome {
    std::vector<DirectoryEntry> directories;
    std::uint64_t files_delivered = 0;
    WalkSkips skips;
};

using models::file_entry::last_component;
using models::file_entry::raw_extension;

// True when the path's extension is "app" in any ASCII case.
bool has_bundle_extension(std::string_view path);

// True when the path is an existing directory with a bundle extension.
bool is_macos_bundle(const std::string& path);

// A file entry from a path and the metadata of the file it names.
FileEntry build_file_entry(std::string path, const struct stat& metadata);

// A bundle entry: size 0 and is_bundle set; the time comes from the folder.
FileEntry build_bundle_entry(std::string path, const struct stat& metadata);

} // namespace quillmoor::indexer::walker
