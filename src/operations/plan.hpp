#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "operations/types/resolution.hpp"
#include "operations/types/results.hpp"
#include "persistence/files/lookups.hpp"

namespace quillmoor::operations::plan {

// What the probe of one file found at its target name.
struct Slot {
    // Identifies the target within the batch, before the case rule.
    std::string key;
    std::string display_path;
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    bool taken = false;
    bool can_replace = true;
};

// Lists, in batch order, every file of a batch bound for a local folder
// whose target name is taken (on disk, or by an earlier file of the batch)
// and that has no answer. Nothing is touched; nothing fails.
std::vector<types::ConflictInfo> plan_conflicts(std::span<const persistence::files::FileInfo> batch,
                                                const std::string& destination_folder,
                                                const types::Resolutions& resolutions);

// Whether the folder's volume matches names without regard to case: the
// folder's name with its letter case swapped leads to the folder itself.
bool local_case(const std::string& folder);

// The probe of one file's target in a local folder.
Slot local_slot(const std::string& source_path, const std::string& name, const std::string& destination_folder);

// Size and modification time of a batch file: from the disk for a local
// row when readable, else from the row.
std::pair<std::uint64_t, std::int64_t> source_stats(const persistence::files::FileInfo& file);

} // namespace quillmoor::operations::plan
