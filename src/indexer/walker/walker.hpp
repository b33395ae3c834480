#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "indexer/walker/entries.hpp"
#include "indexer/walker/traversal.hpp"
#include "indexer/walker/walk_monitor.hpp"
#include "platform/volume_boundary.hpp"

namespace quillmoor::indexer::walker {

// The chunk size every caller uses.
inline constexpr std::size_t CHUNK_SIZE = 1000;

// Receives each full chunk (and the last, shorter one) on the walking thread;
// an error text stops the walk and becomes its result.
using ChunkHandler = std::function<std::expected<void, std::string>(std::vector<FileEntry> chunk)>;
// True once the walk is to stop; called from the walking thread only.
using CancelCheck = std::function<bool()>;

// Turns one local folder into file entries, handed over in chunks while the
// walk goes on, and the list of directories it entered. One walker per walk.
class DirectoryWalker {
public:
    // `patterns` are the source's gitignore-style exclusions relative to the root.
    DirectoryWalker(std::vector<std::string> patterns, bool include_hidden);

    // The settings one walk of `root` runs with (pattern matcher, hidden filter,
    // volume containers, thread count).
    WalkConfig create_builder(const std::string& root) const;

    // Runs one whole walk on the calling thread, which must be allowed to block.
    // Cancellation (or a stop through `monitor`) ends it with the outcome so far;
    // a handler error ends it with that text. No worker thread outlives the call.
    std::expected<WalkOutcome, std::string> walk_chunked(const std::string& root, std::size_t chunk_size,
                                                         const ChunkHandler& handler, const CancelCheck& cancelled,
                                                         std::shared_ptr<WalkMonitor> monitor = nullptr);

    // For tests: runs before each directory is listed.
    void set_directory_hook(DirectoryHook hook) { m_hook = std::move(hook); }

private:
    std::vector<std::string> m_patterns;
    std::shared_ptr<const std::vector<volume_boundary::VolumeContainer>> m_volume_containers;
    bool m_include_hidden;
    DirectoryHook m_hook;
};

// Elapsed time with two decimals and its unit ("1.52s", "840.10ms").
std::string format_elapsed(std::chrono::nanoseconds elapsed);

} // namespace quillmoor::indexer::walker
