/*
 * Turns what file and folder work left behind into the one answer a command sends back: success,
 * partial success, conflicts or an error. The functions share no state and touch no disk; callers
 * pass in counts, clashes and failures gathered during a run. The count of finished items steers
 * the choice: a run that got something done is reported with its failures attached, while one that
 * got nothing done becomes an error or a question about conflicts.
 */
#include "commands/file_operations/outcomes.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace quillmoor::commands::file_operations {

namespace {

// Both separators count, so "a/b\c.txt" gives "c.txt". A path without a separator comes back
// whole, and one that ends in a separator gives an empty text.
std::string last_part(const std::string& path) {
    auto cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string folder_failure_text(const DeleteFolderResult& outcome) {
    using T = DeleteFolderResult::Type;
    switch (outcome.type) {
    case T::NotFound: return "Folder not found";
    case T::NotADirectory: return "Not a folder";
    default: return outcome.message;
    }
}

// Equal error texts are merged in the order they first appear, so fifty files failing for one
// reason give one sentence. Up to three distinct texts are joined in full; five become the first
// three followed by "and 2 more".
std::string summary_message(const std::vector<FailedFile>& failed) {
    std::vector<std::string> distinct;
    for (const auto& f : failed)
        if (std::find(distinct.begin(), distinct.end(), f.error) == distinct.end()) distinct.push_back(f.error);
    if (distinct.size() <= 3) return fmt::format("{}", fmt::join(distinct, "; "));
    std::vector<std::string> first(distinct.begin(), distinct.begin() + 3);
    return fmt::format("{}; and {} more", fmt::join(first, "; "), distinct.size() - 3);
}

} // namespace

std::optional<OperationResult> unresolved_conflicts(const std::vector<ConflictInfo>& conflicts, std::uint64_t processed,
                                                    const std::string& operation_id,
                                                    std::vector<FailedFile>& failures) {
    if (conflicts.empty()) return std::nullopt;
    // Returns before `failures` is touched, so the same clashes are not reported both as conflicts
    // and as failures.
    if (processed == 0) return OperationResult::conflicts_found(conflicts, operation_id);
    for (const auto& c : conflicts)
        failures.push_back({c.source_path, fmt::format("\"{}\" already exists at the destination and was left alone "
                                                       "\xE2\x80\x94 retry to resolve it",
                                                       last_part(c.destination_path))});
    return std::nullopt;
}

OperationResult folder_batch_result(const std::vector<std::pair<std::string, DeleteFolderResult>>& outcomes) {
    std::uint64_t deleted = 0;
    std::vector<FailedFile> failed;
    for (const auto& [path, outcome] : outcomes) {
        if (outcome.type == DeleteFolderResult::Type::Success)
            ++deleted;
        else
            failed.push_back({path, folder_failure_text(outcome)});
    }
    // An empty batch has no failures and therefore passes this test, ending as finished with zero
    // folders rather than as an error.
    if (!failed.empty() && deleted == 0) return OperationResult::error(summary_message(failed));
    return OperationResult::finished(deleted, std::move(failed));
}

ConflictInfo cloud_folder_conflict(const std::string& source_folder, const std::string& destination_dir,
                                   const std::string& folder_name, bool can_replace) {
    return {source_folder, fmt::format("{}/{}", destination_dir, folder_name), 0, 0, 0, 0, true, can_replace};
}

OperationResult unresolved_folder_conflict(bool answers_given, const std::string& source_folder,
                                           const std::string& destination_dir, const std::string& folder_name,
                                           const std::string& operation_id, bool can_replace) {
    if (!answers_given)
        return OperationResult::error(fmt::format("Folder '{}' already exists at destination", folder_name));
    return OperationResult::conflicts_found(
        {cloud_folder_conflict(source_folder, destination_dir, folder_name, can_replace)}, operation_id);
}

// `items` is reported even when the removal failed, because the copies exist at the destination.
// The failure names the source folder, the place where something is still left to remove.
OperationResult folder_move_result(std::uint64_t items, const std::string& source_folder,
                                   const std::optional<std::string>& removal_error) {
    if (!removal_error) return OperationResult::success(items);
    return OperationResult::partial(
        items, {{source_folder,
                 fmt::format("Copied to the destination, but the original could not be removed, so there are now two "
                             "copies: {}",
                             *removal_error)}});
}

// `failed` must hold at least one entry: an empty list skips the first branch and would reach
// front() on an empty vector.
std::string deletion_failure_text(const std::vector<FailedFile>& failed) {
    if (failed.size() == 1) return failed.front().error;
    return fmt::format("Failed to delete {} files. First error: {}", failed.size(), failed.front().error);
}

} // namespace quillmoor::commands::file_operations
