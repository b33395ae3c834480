/*
 * Weighs the stored facts of a root against what is there now. The volume decides first, so an
 * empty root on another volume gives OtherVolume.
 */
#include "indexer/source_sync/root_availability.hpp"

namespace quillmoor::indexer::source_sync {

RootAvailability judge_root(const RootFacts& facts) {
    if (facts.recorded_volume && *facts.recorded_volume != facts.current_volume) return RootAvailability::OtherVolume;
    // An empty root with no stored files stays Available.
    if (facts.root_empty && facts.stored_files > 0) return RootAvailability::Emptied;
    return RootAvailability::Available;
}

} // namespace quillmoor::indexer::source_sync
