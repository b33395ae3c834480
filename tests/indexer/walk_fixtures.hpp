#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "helpers/log_capture.hpp"
#include "indexer/walker/walker.hpp"

namespace quillmoor::testing {

// Creates an empty file (or one holding `content`), creating parent folders.
void write_file(const std::filesystem::path& path, const std::string& content = {});

// Creates `count` empty files named f00000, f00001, ... in `dir`.
void make_files(const std::filesystem::path& dir, std::size_t count);

// Sets a file's modification time (seconds since 1970, may be negative).
void set_mtime(const std::filesystem::path& path, std::int64_t seconds, bool follow_links = true);

// One whole walk with everything it handed over.
struct WalkRecord {
    std::vector<std::size_t> chunk_sizes;
    std::vector<indexer::walker::FileEntry> files;
    std::expected<indexer::walker::WalkOutcome, std::string> result;
};

// Walks `root` with chunk size 1000 and no cancellation.
WalkRecord walk(const std::filesystem::path& root, std::vector<std::string> patterns = {}, bool include_hidden = false);

// The walked file entry of that name, or null.
const indexer::walker::FileEntry* find_file(const WalkRecord& record, std::string_view name);

} // namespace quillmoor::testing
