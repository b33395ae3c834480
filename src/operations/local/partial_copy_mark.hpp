#pragma once

// A mark beside the catalogue that says partial copies may have been left
// behind, and in which folders. The first partial copy a run makes in a
// folder adds that folder to it; an orderly quit with no partial copy open
// takes it away. So the next start looks for leftovers only after a crash,
// or a quit that cut copies short, instead of walking every source at every
// start, and also finds those in folders outside every source.

#include <filesystem>
#include <string>
#include <vector>

namespace quillmoor::operations::local {

// Held while one partial copy exists in `folder`; the first hold of a run
// in a folder adds it to the mark.
class PartialCopyHold {
public:
    explicit PartialCopyHold(const std::string& folder);
    ~PartialCopyHold();
    PartialCopyHold(const PartialCopyHold&) = delete;
    PartialCopyHold& operator=(const PartialCopyHold&) = delete;
};

// Points the mark at `folder` (the catalogue's folder); until then no mark is kept.
void set_partial_copy_mark_folder(std::filesystem::path folder);

// Whether an earlier run left the mark. Read once at start, before any copy.
bool partial_copy_mark_left();

// The folders the mark names (an earlier mark may name none).
std::vector<std::string> partial_copy_mark_folders();

// Removes the mark unless a partial copy of this run is open; for an
// orderly quit, and after the leftovers of an earlier run were cleared.
void clear_partial_copy_mark_if_idle();

} // namespace quillmoor::operations::local
