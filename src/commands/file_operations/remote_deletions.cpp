/*
 * Deletes a mixed selection of catalogued files in one run. sort_request splits the ids into
 * local, drive and share groups, and three steps then work through those groups one after another.
 * The steps share two records: Sorted, whose failure list they extend, and Deleted, which gathers
 * the ids that are gone. The catalogue is updated from Deleted after all three steps, and summary
 * turns both records into one answer. A file that fails does not stop the other groups.
 */
#include "commands/file_operations/remote_deletions.hpp"

#include <map>

#include <fmt/format.h>

#include "commands/file_operations/catalogue_upkeep.hpp"
#include "commands/file_operations/cloud_placement.hpp"
#include "commands/file_operations/cloud_run.hpp"
#include "commands/file_operations/network_routes.hpp"
#include "commands/file_operations/outcomes.hpp"
#include "operations/cloud/items.hpp"
#include "operations/local/entries.hpp"
#include "operations/local/paths.hpp"
#include "operations/local/trash.hpp"
#include "persistence/files/operations.hpp"
#include "persistence/files/writes.hpp"
#include "persistence/sources/sources.hpp"
#include "platform/sys_files.hpp"
#include "support/runtime.hpp"
#include "support/utf8.hpp"

namespace quillmoor::commands::file_operations {

namespace files = persistence::files;
namespace local = operations::local;
namespace net_ops = operations::network_ops;
using models::source::CloudProvider;
using operations::types::OperationAction;
using operations::types::OperationStatus;

namespace {

using CloudGroups = std::map<std::pair<std::string, CloudProvider>, std::vector<files::FileInfo>>;

// The request sorted by where each file lies, failures in request order.
struct Sorted {
    std::vector<files::FileInfo> local;
    CloudGroups cloud;
    std::vector<std::int64_t> shared;
    std::vector<FailedFile> failed;
};

// A source whose kind cannot be read ends the command before anything is
// deleted: its files cannot be told apart from local ones.
std::expected<Sorted, std::string> sort_request(const Services& s, const std::vector<std::int64_t>& ids) {
    Sorted sorted;
    for (std::int64_t id : ids) {
        auto row = files::get_file_info(*s.db, id);
        if (!row) {
            sorted.failed.push_back({fmt::format("file_id:{}", id), "File not found: " + row.error()});
            continue;
        }
        // Tested before the source is looked up, so a file inside an archive joins no group,
        // whatever kind of source holds the archive.
        if (row->archive_id) {
            sorted.failed.push_back({row->path, "Cannot delete files from archives"});
            continue;
        }
        auto on_share = persistence::sources::is_network_source(*s.db, row->source_id);
        if (!on_share) return std::unexpected(on_share.error());
        // The share test comes before the remote_id test, so a row on a share goes to the share
        // group even if it carries a remote_id. Only the id is kept, because delete_share_files
        // takes ids.
        if (*on_share) {
            sorted.shared.push_back(id);
        } else if (!row->remote_id) {
            // Both lookups must miss before the file is reported as not found; one hit is enough
            // to send it to the Trash step.
            if (!local::status_of(row->path) && !platform::sys::entry_exists(row->path))
                sorted.failed.push_back({row->path, "File not found on disk"});
            else
                sorted.local.push_back(std::move(*row));
        } else if (auto account = cloud_account_of(*s.db, row->source_id)) {
            // Keyed by account and provider, so files from two sources on the same account end up
            // in one list and one delete call.
            sorted.cloud[{account->account_id, account->provider}].push_back(std::move(*row));
        } else {
            sorted.failed.push_back({row->path, "Cloud source not found for file"});
        }
    }
    return sorted;
}

// What the three steps got rid of. The ids serve twice: they select the rows to remove and their
// number is the count in the answer.
struct Deleted {
    std::vector<std::int64_t> ids;
    std::vector<MovedFile> left; // local files, whose folders stay listed
};

asio::awaitable<void> trash_local(CloudRun& run, Sorted& sorted, Deleted& deleted) {
    for (const auto& row : sorted.local) {
        // The task holds its own copy of the path, so it does not depend on `row` while it runs
        // elsewhere.
        auto trash = [path = row.path] { return local::trash_and_confirm(path); };
        auto outcome = co_await run.runtime().run_blocking(std::move(trash));
        // Counted before the outcome is looked at, so a file that could not be trashed moves the
        // progress on as well.
        run.tracker().step(support::utf8::lossy_utf8(local::last_component(row.path)));
        if (outcome.success) {
            deleted.ids.push_back(row.id);
            deleted.left.push_back({row.id, row.source_id, row.path, ""});
        } else {
            sorted.failed.push_back({support::utf8::lossy_utf8(row.path), outcome.error.value_or("")});
        }
    }
}

// A deletion that fails stops its account's list; only what is really gone
// leaves the catalogue.
asio::awaitable<void> delete_on_drives(CloudRun& run, Sorted& sorted, Deleted& deleted) {
    for (auto& [key, rows] : sorted.cloud) {
        const auto& [account_id, provider] = key;
        std::vector<operations::cloud::ItemRef> refs;
        // Built in the order of `rows`; the loop below matches results to rows by index alone.
        for (const auto& row : rows) refs.push_back({row.path, row.remote_id});
        auto outcome = co_await operations::cloud::delete_files(run.runtime(), account_id, refs, provider);
        // `outcome.deleted` is the length of the finished front part of the list. With five rows
        // and deleted = 2, rows 0 and 1 are gone, row 2 carries the failure and rows 3 and 4 are
        // reported as not tried. With deleted = 5 the failure is never read.
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (i < outcome.deleted) {
                deleted.ids.push_back(rows[i].id);
                run.tracker().step(rows[i].name);
            } else if (i == outcome.deleted) {
                sorted.failed.push_back({rows[i].path, *outcome.failure});
            } else {
                sorted.failed.push_back({rows[i].path, "Not deleted: an earlier deletion on this drive failed"});
            }
        }
        // Sent once per account, also when its list stopped early.
        emit_cloud_files_changed(run.services(), account_id);
    }
}

asio::awaitable<void> delete_on_shares(CloudRun& run, const net_ops::Outcome<ShareServices>& shares, Sorted& sorted,
                                       Deleted& deleted) {
    if (sorted.shared.empty()) co_return;
    // Without share services the whole group fails with the same text. The rows are read again
    // because sorting kept only their ids.
    if (!shares) {
        for (std::int64_t id : sorted.shared)
            if (auto row = files::get_file_info(*run.services().db, id))
                sorted.failed.push_back({row->path, shares.error()});
        co_return;
    }
    auto deleting = delete_share_files(*shares, sorted.shared);
    auto outcome = co_await std::move(deleting);
    for (const auto& name : outcome.names) run.tracker().step(name);
    deleted.ids.insert(deleted.ids.end(), outcome.deleted.begin(), outcome.deleted.end());
    sorted.failed.insert(sorted.failed.end(), outcome.failed.begin(), outcome.failed.end());
}

// Three deleted and one failed gives a Completed run with a partial answer; none deleted and two
// failed gives a Failed run with one error text. With neither deletions nor failures the answer is
// a success.
CommandOutput summary(CloudRun& run, std::size_t deleted, std::vector<FailedFile> failed) {
    if (failed.empty()) {
        run.tracker().emit(OperationStatus::Completed);
        return answer_record(OperationResult::success(deleted));
    }
    if (deleted > 0) {
        run.tracker().emit(OperationStatus::Completed);
        return answer_record(OperationResult::partial(deleted, std::move(failed)));
    }
    std::string message = deletion_failure_text(failed);
    run.tracker().emit(OperationStatus::Failed, std::nullopt, message);
    return answer_record(OperationResult::error(message));
}

} // namespace

// Stops at the first hit. An id without a readable row is passed over, and a source whose type
// cannot be read counts as local unless the row has a remote_id.
bool is_remote_deletion(const persistence::store::Database& db, const std::vector<std::int64_t>& file_ids) {
    for (std::int64_t id : file_ids) {
        auto row = files::get_file_info(db, id);
        if (!row) continue;
        if (row->remote_id || source_type_of(db, row->source_id).value_or("local") != "local") return true;
    }
    return false;
}

// Sorted first, then local files to the Trash, drive files per account and
// share files per share, and the rows of what is gone removed together.
asio::awaitable<CommandOutput> remote_delete_files(CommandCall call, std::vector<std::int64_t> file_ids) {
    CO_TRY_ASSIGN(auto s, services_of(call));
    // A failure is kept here rather than returned, since it matters only if the request holds
    // share files.
    auto shares = share_services_of(call);
    auto sources = affected_sources(*s.db, file_ids, {});
    // Captures by reference, which holds because this coroutine awaits the whole run below and so
    // keeps its locals alive.
    auto body = [&](CloudRun& run) -> asio::awaitable<CommandOutput> {
        // Answered before run.start, so an empty request begins no progress.
        if (file_ids.empty()) co_return answer_record(OperationResult::success(0));
        run.start(OperationAction::Delete, file_ids.size());
        CO_TRY_ASSIGN(auto sorted, sort_request(s, file_ids));
        Deleted deleted;
        co_await trash_local(run, sorted, deleted);
        co_await delete_on_drives(run, sorted, deleted);
        co_await delete_on_shares(run, shares, sorted, deleted);
        // Folders are tracked only once the rows are removed; a failed removal skips that step.
        auto removal = [&s, &deleted]() -> std::expected<void, std::string> {
            if (auto removed = files::delete_files_by_ids(*s.db, deleted.ids); !removed) return removed;
            track_left_folders(*s.db, deleted.left);
            return {};
        };
        auto removed = co_await run.runtime().run_blocking(std::move(removal));
        if (!removed) co_return CommandOutput(std::unexpected(removed.error()));
        co_return summary(run, deleted.ids.size(), std::move(sorted.failed));
    };
    co_return co_await run_cloud_operation(call.runtime(), s, std::move(sources), body);
}

} // namespace quillmoor::commands::file_operations
