/*
 * Builds the files that the walker tests need and records what a walk delivers. The walk fixture
 * keeps the chunk sizes apart from the merged entries, so tests can check both the splitting and
 * the content.
 */
#include "walk_fixtures.hpp"

#include <algorithm>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include "support/log.hpp"

namespace quillmoor::testing {

void write_file(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

void make_files(const std::filesystem::path& dir, std::size_t count) {
    std::filesystem::create_directories(dir);
    for (std::size_t i = 0; i < count; ++i) {
        // Opening the temporary stream creates the file, and its destruction at the end of the
        // statement closes it.
        std::ofstream(dir / fmt::format("f{:05}", i));
    }
}

void set_mtime(const std::filesystem::path& path, std::int64_t seconds, bool follow_links) {
    // The first element is the access time, the second the modification time; both get the same
    // value.
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, follow_links ? 0 : AT_SYMLINK_NOFOLLOW);
}

WalkRecord walk(const std::filesystem::path& root, std::vector<std::string> patterns, bool include_hidden) {
    indexer::walker::DirectoryWalker walker(std::move(patterns), include_hidden);
    WalkRecord record;
    auto handler = [&](std::vector<indexer::walker::FileEntry> chunk) -> std::expected<void, std::string> {
        record.chunk_sizes.push_back(chunk.size());
        for (auto& entry : chunk) record.files.push_back(std::move(entry));
        return {};
    };
    record.result = walker.walk_chunked(root.string(), indexer::walker::CHUNK_SIZE, handler, [] { return false; });
    return record;
}

const indexer::walker::FileEntry* find_file(const WalkRecord& record, std::string_view name) {
    auto it = std::ranges::find(record.files, name, &indexer::walker::FileEntry::name);
    // The pointer refers into the record and is valid only as long as its files are neither
    // changed nor destroyed.
    return it == record.files.end() ? nullptr : &*it;
}

} // namespace quillmoor::testing
