/*
 * Applies reported file changes of one local source to its catalogue rows. Both entry points first
 * go through checked_roots, which loads the source and tests the paths against its root, then pass
 * over claimed paths, examine the disk, write, and send the source's count. The batch hands its
 * examined changes to one write and answers with counts, while the single change switches on the
 * examined action and returns the first error as its own. The order matters: a refusal must come
 * before any write, and the count is sent after the write it reflects.
 */
#include "commands/file_changes.hpp"

#include "commands/answer.hpp"
#include "commands/command_registry.hpp"
#include "indexer/file_changes/source_paths.hpp"
#include "operations/lock.hpp"
#include "persistence/db/database.hpp"
#include "persistence/folders/folders.hpp"
#include "persistence/sources/sources.hpp"
#include "platform/volume_boundary.hpp"
#include "support/events.hpp"

namespace quillmoor::commands::file {

namespace {

using persistence::files::ReportedAction;
using persistence::store::Database;
namespace changes = indexer::file_changes;

// The folder of the local source and those of every other local source.
struct LocalRoots {
    // Normalized by local_roots. It serves the bounds check and is handed on to the batch write.
    std::string root;
    std::vector<std::string> others;
};

// Used for refusals decided here. Errors from the source lookups are passed on without this
// prefix.
std::string refused(std::string_view why) { return support::failed_to("sync file changes", why); }

std::expected<LocalRoots, std::string> local_roots(const Database& db, std::int64_t source_id) {
    auto source = persistence::sources::get_source(db, source_id);
    if (!source) return std::unexpected(source.error());
    // Two layers are checked in turn: the expected fails when the read itself failed, and the
    // optional inside is empty when no source has this id.
    if (!*source) return std::unexpected(refused(fmt::format("source {} not found", source_id)));
    // A source that is not local has no folder on disk to compare the paths with.
    if (!(*source)->local()) return std::unexpected(refused(fmt::format("source {} is not a local source", source_id)));
    auto all = persistence::sources::get_sources(db);
    if (!all) return std::unexpected(all.error());
    // With local sources 1 and 2 and a remote source 3, a request for source 1 collects just the
    // path of 2. The source's own entry is skipped by id, and remote ones because they have no
    // local path.
    LocalRoots roots{volume_boundary::normalize((*source)->local()->path), {}};
    for (const auto& other : *all)
        if (other.id != source_id && other.local()) roots.others.push_back(other.local()->path);
    return roots;
}

// Refuses the whole request, before anything is read or written, when one
// path lies outside the source.
std::expected<LocalRoots, std::string> checked_roots(const Database& db, std::int64_t source_id,
                                                     const std::vector<FileChangeInput>& inputs) {
    auto roots = local_roots(db, source_id);
    if (!roots) return roots;
    // By now the source is known to exist and to be local, so even an empty list of changes is
    // refused for an unknown source. If the third of ten paths lies outside, the loop returns
    // there and the two before it are not applied either.
    changes::SourceRoots bounds{source_id, roots->root, roots->others};
    for (const auto& input : inputs)
        if (auto inside = changes::check_change_path(input.path, bounds); !inside)
            return std::unexpected(refused(inside.error()));
    return roots;
}

changes::ChangeInput as_input(const FileChangeInput& change) { return {change.path, change.change_type}; }

// Filters before the disk is examined, so paths a running operation is working on are not even
// looked at. Of five inputs with two claimed, three go on, in their old order.
std::vector<changes::ChangeInput> unclaimed_inputs(const operations::lock::ClaimedPaths& claims,
                                                   const std::vector<FileChangeInput>& inputs) {
    std::vector<changes::ChangeInput> kept;
    kept.reserve(inputs.size());
    for (const auto& input : inputs)
        if (!claims.claimed(input.path)) kept.push_back(as_input(input));
    return kept;
}

} // namespace

support::json::DecodeResult<FileChangeInput> FileChangeInput::decode(const support::json::Json& value) {
    // Tested first so that a string or an array is reported as the wrong kind of value and not as
    // an object with a missing field.
    if (auto object = support::json::expect_object(value, "struct FileChangeInput"); !object)
        return std::unexpected(object.error());
    auto path = support::json::field<std::string>(value, "path");
    if (!path) return std::unexpected(path.error());
    // Kept as free text: an unknown change type passes decoding and is not refused at this point.
    auto change_type = support::json::field<std::string>(value, "changeType");
    if (!change_type) return std::unexpected(change_type.error());
    return FileChangeInput{std::move(*path), std::move(*change_type)};
}

void to_json(support::json::OrderedJson& j, const BatchSyncResult& result) {
    // Starts from an empty ordered object, so the keys come out in the order they are set below.
    j = support::json::OrderedJson::object();
    j["created"] = result.counts.created;
    j["modified"] = result.counts.modified;
    j["deleted"] = result.counts.deleted;
    j["errors"] = result.counts.errors;
}

std::expected<BatchSyncResult, std::string> batch_sync_file_changes(const Database& db, events::EventEmitter& app,
                                                                    const operations::lock::ClaimedPaths& claims,
                                                                    std::int64_t source_id,
                                                                    const std::vector<FileChangeInput>& inputs) {
    // The bounds check covers the claimed paths too, because it sees the unfiltered list.
    auto roots = checked_roots(db, source_id, inputs);
    if (!roots) return std::unexpected(roots.error());
    auto examined = changes::examine_changes(unclaimed_inputs(claims, inputs));
    auto counts = persistence::files::apply_reported_changes(db, source_id, roots->root, examined);
    // Returns before the event, so a failed write announces no new count.
    if (!counts) return std::unexpected(counts.error().display());
    // Sent whatever the counts are, even when all the changes were claimed and nothing was left to
    // write.
    events::emit_source_count(app, db, source_id);
    return BatchSyncResult{*counts};
}

std::expected<void, std::string> sync_file_change(const Database& db, events::EventEmitter& app,
                                                  const operations::lock::ClaimedPaths& claims, std::int64_t source_id,
                                                  const FileChangeInput& input) {
    // Wraps the one change in a list so that it passes the same check as a batch.
    auto roots = checked_roots(db, source_id, {input});
    if (!roots) return std::unexpected(roots.error());
    // Comes after the bounds check: a claimed path outside the source is still refused, while one
    // inside ends in success with no write and no event.
    if (claims.claimed(input.path)) return {};
    auto change = changes::examine_change(as_input(input));
    switch (change.action) {
    // The batch answer has an error count for such changes. Here the examination's text becomes
    // the command's own failure.
    case ReportedAction::Failed: return std::unexpected(change.error);
    case ReportedAction::WriteFile:
        if (auto written = persistence::files::write_reported_file(db, source_id, change); !written)
            return std::unexpected(written.error().display());
        break;
    // The path comes from the examined change, not from the raw input.
    case ReportedAction::Delete:
        if (auto removed = persistence::files::delete_reported_path(db, source_id, change.path); !removed)
            return std::unexpected(removed.error().display());
        break;
    case ReportedAction::RecordFolder:
        (void)persistence::folders::insert_folder(db, source_id, change.path, change.folder_name);
        return {}; // a folder alone changes no count
    case ReportedAction::Skip:
        // Nothing is written for a skipped change. These two types end without an event, while
        // other types leave the switch and still send the count.
        if (input.change_type == "created" || input.change_type == "modified") return {}; // no file to write
        break;
    }
    events::emit_source_count(app, db, source_id);
    return {};
}

} // namespace quillmoor::commands::file

namespace quillmoor::commands {

void register_file_change_commands(CommandRegistry& registry) {
    // The arguments are read before the shared state, so a malformed request fails on its own
    // error first. The body has no co_await and runs through without suspending.
    registry.add_catalogue("batch_sync_file_changes", [](CommandCall call) -> asio::awaitable<CommandOutput> {
        CO_TRY_ASSIGN(auto source_id, call.arg<std::int64_t>("sourceId"));
        CO_TRY_ASSIGN(auto inputs, call.arg<std::vector<file::FileChangeInput>>("changes"));
        CO_TRY_ASSIGN(auto db, call.state<persistence::store::Database>("db"));
        CO_TRY_ASSIGN(auto app, call.state<events::EventEmitter>("app"));
        CO_TRY_ASSIGN(auto lock, call.state<operations::lock::FileOperationLock>("lock"));
        // The claims are fetched when the command runs, not at registration, so they are those of
        // the operations under way at that time. lock stays in this frame and outlasts the call.
        co_return answer(file::batch_sync_file_changes(*db, *app, lock->claimed_paths(), source_id, inputs));
    });
    registry.add_catalogue("sync_file_change", [](CommandCall call) -> asio::awaitable<CommandOutput> {
        CO_TRY_ASSIGN(auto source_id, call.arg<std::int64_t>("sourceId"));
        // The single command takes its path as "filePath" beside the source id, whereas an entry
        // of the batch names it "path".
        CO_TRY_ASSIGN(auto path, call.arg<std::string>("filePath"));
        CO_TRY_ASSIGN(auto change_type, call.arg<std::string>("changeType"));
        CO_TRY_ASSIGN(auto db, call.state<persistence::store::Database>("db"));
        CO_TRY_ASSIGN(auto app, call.state<events::EventEmitter>("app"));
        CO_TRY_ASSIGN(auto lock, call.state<operations::lock::FileOperationLock>("lock"));
        co_return answer(file::sync_file_change(*db, *app, lock->claimed_paths(), source_id, {path, change_type}));
    });
}

} // namespace quillmoor::commands
