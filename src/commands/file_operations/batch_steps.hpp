#pragma once

// The steps every route of "copy_files_to" and "move_files_to" takes, local,
// cloud and share alike, so their answers cannot drift apart.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_registry.hpp"
#include "operations/local/file_transfer.hpp"
#include "operations/progress.hpp"
#include "operations/types/destination.hpp"
#include "operations/types/results.hpp"
#include "persistence/files/lookups.hpp"

namespace quillmoor::persistence::store {
class Database;
}

namespace quillmoor::commands::file_operations {

// The rows to work on, in request order, and the files refused before any
// work: an unknown id ("file_id:{}") and an archive member.
struct FileBatch {
    std::vector<persistence::files::FileInfo> rows;
    std::vector<operations::types::FailedFile> failed;
};
FileBatch collect_batch(const persistence::store::Database& db, const std::vector<std::int64_t>& ids, bool move);

// A move stays within one kind of place, and needs no confirmation, when it
// stays on one share, or leaves no share and goes from a drive to a drive or
// from a local folder to a local folder.
bool move_keeps_its_kind(const persistence::files::FileInfo& file, bool on_share,
                         const operations::types::Destination& destination);

// The answer that ends an unconfirmed move before anything starts: a first
// id without a row or an unreadable source kind fails the command, and any
// readable file leaving its kind of place asks for the confirmation.
std::optional<CommandOutput> cross_source_refusal(const persistence::store::Database& db,
                                                  const std::vector<std::int64_t>& ids,
                                                  const operations::types::Destination& destination);

// The closing answer of a batch with its last progress event: "conflicts"
// when nothing was done and clashes are unanswered, success or partial
// success, or the error of the failures ("Failed to {verb} {n} files: {first}"
// when there are several).
CommandOutput batch_summary(const operations::progress::ProgressTracker& tracker, std::uint64_t processed,
                            std::vector<operations::types::FailedFile> failed,
                            const std::vector<operations::types::ConflictInfo>& unanswered,
                            std::vector<std::int64_t> new_ids, bool move);

// The text of a failed move of one local file.
std::string move_failure_text(const operations::local::MoveFailure& failure, std::string_view target);

// Says where the copy of a file whose original stayed behind now lies.
std::string two_copies_note(std::string_view target);

} // namespace quillmoor::commands::file_operations
