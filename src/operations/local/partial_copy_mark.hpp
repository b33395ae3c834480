#pragma once

// A mark beside the catalogue that says partial copies may have been left
// behind. The first partial copy a run makes writes it; an orderly quit with
// no partial copy open takes it away. So the next start looks through the
// sources for leftovers only after a crash, or a quit that cut copies short,
// instead of walking every source at every start.

#include <filesystem>

namespace quillmoor::operations::local {

// Held while one partial copy exists; the first hold of a run writes the mark.
class PartialCopyHold {
public:
    PartialCopyHold();
    ~PartialCopyHold();
    PartialCopyHold(const PartialCopyHold&) = delete;
    PartialCopyHold& operator=(const PartialCopyHold&) = delete;
};

// Points the mark at `folder` (the catalogue's folder); until then no mark is kept.
void set_partial_copy_mark_folder(std::filesystem::path folder);

// Whether an earlier run left the mark. Read once at start, before any copy.
bool partial_copy_mark_left();

// Removes the mark unless a partial copy of this run is open; for an
// orderly quit, and after the leftovers of an earlier run were cleared.
void clear_partial_copy_mark_if_idle();

} // namespace quillmoor::operations::local
