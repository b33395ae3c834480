#pragma once

// What a reported change asks of the catalogue, found out from the disk
// before the writer connection is taken: a change command holds the writer
// only to write, so a hung mount never blocks every other write.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "persistence/files/reported_changes.hpp"

namespace quillmoor::indexer::file_changes {

// One change as the interface hands it back ("path", "changeType").
struct ChangeInput {
    std::string path;
    std::string change_type;
};

using persistence::files::ReportedAction;
using persistence::files::ReportedChange;

// Examines one change: "created" and "modified" stat the file (links
// followed), "deleted" stats its parent, "dir_created" reads nothing.
ReportedChange examine_change(const ChangeInput& change);

// examine_change for each, in order.
std::vector<ReportedChange> examine_changes(const std::vector<ChangeInput>& changes);

} // namespace quillmoor::indexer::file_changes
