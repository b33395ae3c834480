#pragma once

// The folder watch and the content-search root of a local source, as source
// management starts and stops them.

#include <cstdint>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "commands/source/source_work.hpp"

namespace quillmoor::commands::source {

// Starts or renews the source's folder watch; a failure is logged, never
// returned. Walks the folder: call it on the blocking pool.
void watch_source_folder(const SourceWork& work, std::int64_t source_id, const std::string& root,
                         const std::vector<std::string>& ignore_patterns);

// Ends the source's folder watch, if any.
void unwatch_source_folder(const SourceWork& work, std::int64_t source_id);

// Makes the folder searchable by content; a failure is logged as a warning.
asio::awaitable<void> register_search_root(const SourceWork& work, std::int64_t source_id, const std::string& root);

// Takes the source out of content search; a failure is logged as a warning.
asio::awaitable<void> remove_search_root(const SourceWork& work, std::int64_t source_id);

} // namespace quillmoor::commands::source
