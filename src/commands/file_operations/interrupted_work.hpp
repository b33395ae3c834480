#pragma once

// What a crash leaves of file operations, set right at the next start:
// batch renames marked in progress and partial copies beside their targets.

#include <cstdint>
#include <memory>

#include "commands/file_operations/batch_rename_chunks.hpp"

namespace quillmoor::support {
class Runtime;
}
namespace quillmoor::persistence::store {
class Database;
}
namespace quillmoor::operations::lock {
class FileOperationLock;
}
namespace quillmoor::indexer::task_manager {
class IndexingTaskManager;
}

namespace quillmoor::commands::file_operations {

// Finishes every batch rename a crash cut short, oldest first: the renames
// settled before the crash are taken from the record, the others are
// carried out (those the crash had done on disk only get their rows), and
// the record becomes an ordinary undo record of what was renamed. The
// record an interrupted undo reversed changes as a finished undo changes it.
// The files' paths are claimed in `claims` while their rows are settled.
void finish_interrupted_batch_renames(const persistence::store::Database& db, operations::lock::ClaimedPaths& claims,
                                      const BatchRenameCheckpoint& checkpoint = {});

// Removes the partial copies that processes no longer running left inside
// the registered local sources, and in the folders the partial-copy mark
// names; gives how many went.
std::uint64_t clear_interrupted_copies(const persistence::store::Database& db);

// The start-up step, in the background: finishes the batch renames, then
// clears the partial copies. While renames are being finished it holds the
// operation lock, and index runs of the local sources wait, so that no walk
// takes a renamed file whose row is not written yet for a new file.
void start_interrupted_work_recovery(support::Runtime& runtime, std::shared_ptr<persistence::store::Database> db,
                                     std::shared_ptr<operations::lock::FileOperationLock> lock,
                                     std::shared_ptr<indexer::task_manager::IndexingTaskManager> tasks);

} // namespace quillmoor::commands::file_operations
