#pragma once

// Whether a refresh may trust what it finds at a source's root. A volume
// unplugged with its mount-point folder left behind shows as an empty folder
// on the enclosing file system: walking that and sweeping what was not seen
// would delete every row of the source and its tags and labels with them.

#include <cstdint>
#include <optional>
#include <string>

namespace quillmoor::indexer::source_sync {

// What is known of the root before a refresh walks it.
struct RootFacts {
    std::optional<std::string> recorded_volume; // the volume of its last whole index; none before one was recorded
    std::string current_volume;
    bool root_empty = false;
    std::uint64_t stored_files = 0;
};

enum class RootAvailability {
    Available,
    OtherVolume, // the root now lies on another volume than the one it was indexed on
    Emptied,     // the root holds nothing where the catalogue holds files
};

RootAvailability judge_root(const RootFacts& facts);

} // namespace quillmoor::indexer::source_sync
