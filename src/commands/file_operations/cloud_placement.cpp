/*
 * Copies or moves one catalogued file when its source or destination may be a cloud drive.
 * place_file works out where the file is, looks for an item of the same name at the destination
 * and applies the user's answer, then hands over to to_cloud or to_local. Those transfer the
 * bytes, remove the original for a move only after the new item exists, and record the result in
 * the catalogue last. Transfers between accounts pass through a StagedFile, a private temporary
 * file that is deleted with its owner. Errors travel upwards as plain text.
 */
#include "commands/file_operations/cloud_placement.hpp"

#include <array>
#include <filesystem>

#include <fmt/format.h>
#include <sys/stat.h>

#include "cloud/sync/change_batch.hpp"
#include "commands/file_operations/batch_steps.hpp"
#include "operations/cloud/items.hpp"
#include "operations/cloud/lookups.hpp"
#include "operations/cloud/names.hpp"
#include "operations/cloud/server_copy.hpp"
#include "operations/cloud/transfer.hpp"
#include "operations/conflict.hpp"
#include "operations/local/entries.hpp"
#include "operations/local/file_transfer.hpp"
#include "operations/local/paths.hpp"
#include "persistence/db/database.hpp"
#include "persistence/files/operations.hpp"
#include "persistence/files/sources.hpp"
#include "persistence/files/writes.hpp"
#include "platform/private_temp.hpp"
#include "platform/sys.hpp"
#include "platform/sys_at.hpp"
#include "platform/sys_files.hpp"
#include "platform/sys_random.hpp"
#include "support/events.hpp"
#include "support/runtime.hpp"

namespace quillmoor::commands::file_operations {

namespace cloud = operations::cloud;
namespace files = persistence::files;
namespace local = operations::local;
using operations::types::Destination;
using operations::types::ResolutionChoice;
template <class T> using Outcome = std::expected<T, std::string>;

namespace {

// Where the file is now: a local path, or an item of a cloud account.
struct Origin {
    // When set, the file is addressed by the row's remote id and local_path stays empty. The
    // functions below test this field alone to choose between provider calls and disk calls.
    std::optional<CloudAccount> cloud;
    std::string local_path; // when not cloud
};

// A cloud row passes only if it has a remote id. remote_ref dereferences that id without testing
// it, so this check has to come before any use of it.
Outcome<Origin> origin_of(const Services& s, const files::FileInfo& row) {
    auto type = source_type_of(*s.db, row.source_id);
    if (type == "cloud") {
        auto account = cloud_account_of(*s.db, row.source_id);
        if (!account || !row.remote_id) return std::unexpected("The file's cloud account could not be read");
        return Origin{account, {}};
    }
    if (type == "local") return Origin{std::nullopt, row.path};
    return std::unexpected("Files on network shares are not handled by this route");
}

// Both parts must match, because an account id is only meaningful together with its provider.
bool same_account(const CloudAccount& a, const Destination::Cloud& b) {
    return a.account_id == b.account_id && a.provider == b.provider;
}

// The catalogue row of an item the provider reported, in the destination's source.
Outcome<std::optional<std::int64_t>> record_cloud_item(const Services& s, const Destination::Cloud& dest,
                                                       const cloud::CloudUploadResult& item) {
    auto source = files::get_source_id_for_cloud_account(*s.db, dest.account_id, dest.provider);
    // An account that no source uses is not an error: the file is on the drive, there is just no
    // source to list it under, and the caller gets no row id.
    if (!source) return std::optional<std::int64_t>();
    models::change_item::ChangeItem change;
    change.remote_id = item.id;
    change.name = item.name;
    change.path = item.path;
    change.mime_type = item.mime_type;
    change.size = static_cast<std::int64_t>(item.size);
    change.modified_at = item.modified_at;
    // The item is written as a batch of one change through the sync code, so it is recorded as if
    // a sync had reported it.
    quillmoor::cloud::sync::SyncCounters counters;
    auto written = quillmoor::cloud::sync::apply_change_batch(*s.db, *s.emitter, *source, std::span(&change, 1),
                                                              nullptr, counters);
    if (!written) return std::unexpected("Failed to record the file in the catalogue: " + written.error().display());
    // The batch call returns no row id, so the row is looked up again by path. Two sources can
    // hold the same path, for example "/a.txt" on two drives, hence the comparison with the source
    // id. A failed lookup gives no id rather than an error.
    std::vector<std::string> paths{item.path};
    auto ids = files::get_file_ids_by_paths(*s.db, paths);
    if (ids)
        for (const auto& found : *ids)
            if (found.source_id == *source) return std::optional<std::int64_t>(found.id);
    return std::optional<std::int64_t>();
}

// The row of a file written into a local folder, when a local source holds it.
Outcome<std::optional<std::int64_t>> record_local_file(const Services& s, const std::string& path) {
    auto source = files::find_source_for_path(*s.db, path);
    if (!source) return std::optional<std::int64_t>();
    // Size and time are read from the file just written and not taken from the old row, so the
    // catalogue matches what is on disk.
    auto st = local::status_of(path);
    if (!st) return std::unexpected("The copied file vanished: " + path);
    files::ImportedFile file;
    file.source_id = *source;
    file.name = local::last_component(path);
    // The dot must not be the first character: "a.tar.gz" gets the extension "gz", while
    // ".profile" gets none and is only marked hidden below.
    if (auto dot = file.name.rfind('.'); dot != std::string::npos && dot > 0)
        file.extension = file.name.substr(dot + 1);
    file.path = path;
    file.size = st->st_size;
    file.modified_at = local::modified_seconds(*st);
    file.is_hidden = file.name.starts_with(".");
    // An upsert, because replacing a file can meet a row that already exists for this path.
    auto id = s.db->with_connection_mut(
        [&](persistence::Connection& conn) { return files::upsert_imported_file(conn, file); });
    if (!id) return std::unexpected("Failed to record the file in the catalogue: " + id.error().display());
    return std::optional<std::int64_t>(*id);
}

// Where the file goes: its name after the user's answer, and whether an
// item of that name may be replaced.
// A catalogued drive file, by the id its provider gave it.
cloud::ItemRef remote_ref(const files::FileInfo& row) { return cloud::ItemRef::with_id(*row.remote_id); }

// Begins as the file's own name with replace off. The user's answer changes at most one of the
// two: KeepBoth the name, Replace the flag.
struct Target {
    std::string name;
    bool replace = false;
};

asio::awaitable<Outcome<std::string>> cloud_keep_both(PlacementRun& run, const Destination::Cloud& dest,
                                                      const std::string& name) {
    co_return co_await cloud::unique_keep_both_name(run.runtime, *run.services.db, dest.account_id,
                                                    cloud::folder_of(dest), name, dest.provider);
}

// Must run only after the file has arrived at its destination, since this is what removes the
// original. If it fails, the move is reported as an error and both copies remain.
asio::awaitable<Outcome<bool>> remove_origin(PlacementRun& run, const files::FileInfo& row, const Origin& origin) {
    if (origin.cloud) {
        CO_TRY_VOID(co_await cloud::delete_file(run.runtime, origin.cloud->account_id, remote_ref(row),
                                                origin.cloud->provider));
        co_return true;
    }
    auto unlink = [path = origin.local_path] { return platform::sys::remove_file(path); };
    auto removed = co_await run.runtime.run_blocking(std::move(unlink));
    if (!removed) co_return std::unexpected("Failed to remove source: " + removed.error().message);
    co_return true;
}

// The bytes of a cloud file in a private staged file, for a transfer to another account.
asio::awaitable<Outcome<StagedFile>> stage_download(PlacementRun& run, const files::FileInfo& row,
                                                    const CloudAccount& from) {
    // If the download fails or is cancelled, the early return destroys the staged file, and its
    // destructor deletes whatever was written so far.
    CO_TRY_ASSIGN(auto staged, StagedFile::create());
    CO_TRY_VOID(co_await cloud::download_to_local(run.runtime, from.account_id, remote_ref(row), staged.path(),
                                                  from.provider, cloud::listed_size(row.size), run.cancel));
    co_return std::move(staged);
}

asio::awaitable<Outcome<PlacedFile>> to_cloud(PlacementRun& run, const files::FileInfo& row, const Origin& origin,
                                              const Destination::Cloud& dest, Target target, Transfer transfer) {
    const Services& s = run.services;
    cloud::ItemRef folder = cloud::folder_of(dest);
    cloud::CloudUploadResult made;
    bool moved_on_drive = false;
    // All three conditions are needed for the server-side route. Moving a file within one account
    // onto an existing item, with Replace chosen, therefore still goes through download and
    // upload.
    if (origin.cloud && same_account(*origin.cloud, dest) && !target.replace) {
        // Within one account the provider copies or moves the item itself.
        if (transfer == Transfer::Move) {
            CO_TRY_VOID(co_await cloud::move_file(run.runtime, dest.account_id, remote_ref(row), folder, target.name,
                                                  dest.provider));
            moved_on_drive = true;
            // move_file hands back no description of the item, so one is put together here. The id
            // stays the same, the name and path are the new ones, and size and time come from the
            // old row, with 0 for an unknown size.
            made.id = *row.remote_id;
            made.name = target.name;
            made.path = cloud::cloud_index_path(dest.folder_path, target.name);
            made.size = static_cast<std::uint64_t>(row.size.value_or(0));
            made.modified_at = row.modified_at;
        } else {
            CO_TRY_ASSIGN(made, co_await cloud::copy_file(run.runtime, dest.account_id, remote_ref(row), folder,
                                                          target.name, dest.provider));
        }
    } else if (origin.cloud) {
        // Another account, or an item to be replaced: the bytes go through
        // a private staged copy and replace the existing item only whole.
        CO_TRY_ASSIGN(auto staged, co_await stage_download(run, row, *origin.cloud));
        // The staged file has to live until this upload has finished. It is deleted at the end of
        // this block, before the original is removed for a move.
        CO_TRY_ASSIGN(made, co_await cloud::upload_to_cloud(run.runtime, staged.path(), dest.account_id, folder,
                                                            target.name, dest.provider, !target.replace, run.cancel));
    } else {
        CO_TRY_ASSIGN(made, co_await cloud::upload_to_cloud(run.runtime, origin.local_path, dest.account_id, folder,
                                                            target.name, dest.provider, !target.replace, run.cancel));
    }
    // A move made by the provider must not reach remove_origin: the item kept its id, so deleting
    // by that id would delete the file just moved. For the other routes the original goes only
    // now, after the upload succeeded.
    if (transfer == Transfer::Move && !moved_on_drive) CO_TRY_VOID(co_await remove_origin(run, row, origin));
    // Recording comes after the transfer, so an error from here means the file is in place but its
    // catalogue row could not be written.
    auto record = [&s, &dest, made] { return record_cloud_item(s, dest, made); };
    CO_TRY_ASSIGN(auto new_id, co_await run.runtime.run_blocking(std::move(record)));
    co_return PlacedFile{true, new_id, std::nullopt};
}

asio::awaitable<Outcome<PlacedFile>> to_local(PlacementRun& run, const files::FileInfo& row, const Origin& origin,
                                              const std::string& target_path, Transfer transfer) {
    const Services& s = run.services;
    if (!origin.cloud) {
        auto copy = [from = origin.local_path, to = target_path, transfer]() -> Outcome<void> {
            // The existing target is replaced without another question, because place_file has
            // already settled a clash with the user. In this branch move_file takes the original
            // away itself, so remove_origin is not called.
            if (transfer == Transfer::Copy) return local::copy_file(from, to, local::ExistingTarget::Replace);
            auto moved = local::move_file(from, to, local::ExistingTarget::Replace);
            if (!moved) return std::unexpected(move_failure_text(moved.error(), to));
            return {};
        };
        CO_TRY_VOID(co_await run.runtime.run_blocking(std::move(copy)));
    } else {
        CO_TRY_VOID(co_await cloud::download_to_local(run.runtime, origin.cloud->account_id, remote_ref(row),
                                                      target_path, origin.cloud->provider, cloud::listed_size(row.size),
                                                      run.cancel));
        // A failed or cancelled download returns before this line, so the file on the drive is
        // deleted only after a complete one.
        if (transfer == Transfer::Move) CO_TRY_VOID(co_await remove_origin(run, row, origin));
    }
    auto record = [&s, target_path] { return record_local_file(s, target_path); };
    CO_TRY_ASSIGN(auto new_id, co_await run.runtime.run_blocking(std::move(record)));
    co_return PlacedFile{true, new_id, std::nullopt};
}

} // namespace

// Folds a failed query and a source without an account into the same empty result, so callers
// cannot tell the two apart.
std::optional<CloudAccount> cloud_account_of(const persistence::store::Database& db, std::int64_t source_id) {
    auto info = files::get_cloud_source_info(db, source_id);
    if (!info || !*info) return std::nullopt;
    return CloudAccount{source_id, (*info)->first, (*info)->second};
}

// Looks for an item with the file's own name at the destination and gives an empty result if there
// is none. The drive or the disk is asked, not the catalogue, so items that were never catalogued
// are found too. It changes nothing.
asio::awaitable<std::expected<std::optional<ConflictInfo>, std::string>>
cloud_destination_clash(PlacementRun& run, const files::FileInfo& row, const Destination& destination) {
    using Clash = std::optional<ConflictInfo>;
    ConflictInfo info;
    info.source_path = row.path;
    info.source_size = static_cast<std::uint64_t>(row.size.value_or(0));
    info.source_modified = row.modified_at.value_or(0);
    if (const auto* dest = std::get_if<Destination::Cloud>(&destination.kind)) {
        CO_TRY_ASSIGN(auto found,
                      co_await cloud::file_metadata_in_folder(run.runtime, dest->account_id, cloud::folder_of(*dest),
                                                              row.name, dest->provider));
        if (!found) co_return Clash();
        std::string index_path = cloud::cloud_index_path(dest->folder_path, row.name);
        // Named as every other clash on a drive is, folder clashes included.
        info.destination_path = "cloud:" + index_path;
        info.destination_size = found->size;
        info.destination_modified = found->modified_at;
        auto origin = cloud_account_of(*run.services.db, row.source_id);
        // False when the item found is the file itself: "/Docs/a.txt" sent to "/Docs" of the same
        // account gives the same index path. The same path in another account is a different file
        // and may be replaced.
        info.can_replace = !(origin && same_account(*origin, *dest) && index_path == row.path);
        co_return Clash(info);
    }
    // The destination has to be local if it is not a cloud one, as the pointer is used directly.
    const auto* dest = destination.local();
    std::string target = local::join(dest->path, row.name);
    auto st = local::status_of(target);
    if (!st) co_return Clash();
    info.destination_path = target;
    info.destination_size = static_cast<std::uint64_t>(st->st_size);
    info.destination_modified = local::modified_seconds(*st);
    info.is_folder = S_ISDIR(st->st_mode);
    // Equal paths mean the same file only when the row is a local one. A drive file listed as
    // "/Docs/a.txt" can clash with a local "/Docs/a.txt" and still be a different file.
    info.can_replace = !(row.path == target && !row.remote_id);
    co_return Clash(info);
}

asio::awaitable<std::expected<PlacedFile, std::string>> place_file(PlacementRun& run, const files::FileInfo& row,
                                                                   const Destination& destination, Transfer transfer) {
    // The name is joined onto the destination folder later, so it must be a single path component.
    // This is tested before anything is looked up or transferred.
    if (!cloud::is_safe_segment(row.name))
        co_return std::unexpected(fmt::format("'{}' is not a valid file name", row.name));
    CO_TRY_ASSIGN(auto origin, origin_of(run.services, row));
    CO_TRY_ASSIGN(auto clash, co_await cloud_destination_clash(run, row, destination));
    Target target{row.name, false};
    if (clash) {
        // Answers are found by the file's source path. Without one nothing is transferred and the
        // clash itself is returned, so that the caller can ask and call again with an answer.
        auto answer = operations::types::answer_for(run.answers, row.path);
        if (!answer) co_return PlacedFile{false, std::nullopt, clash};
        if (*answer == ResolutionChoice::Skip || !clash->can_replace) co_return PlacedFile{};
        if (*answer == ResolutionChoice::Replace) {
            // A file replaces only a file: a folder of its name is not
            // removed, and the plain removal's refusal is the answer.
            if (clash->is_folder) {
                // Only the local branch of cloud_destination_clash sets is_folder, so
                // destination_path is a path on disk here and not the "cloud:" form.
                auto unlink = [path = clash->destination_path] { return platform::sys::remove_file(path); };
                auto removed = co_await run.runtime.run_blocking(std::move(unlink));
                if (!removed) co_return std::unexpected("Failed to replace file: " + removed.error().message);
            }
            target.replace = true;
        }
        if (*answer == ResolutionChoice::KeepBoth) {
            if (const auto* dest = std::get_if<Destination::Cloud>(&destination.kind)) {
                CO_TRY_ASSIGN(target.name, co_await cloud_keep_both(run, *dest, row.name));
            } else {
                // The generator returns a full path, and only its last component is kept, because
                // the folder is joined on again below.
                std::string free = operations::conflict::generate_keep_both_name(clash->destination_path);
                target.name = local::last_component(free);
            }
        }
    }
    if (const auto* dest = std::get_if<Destination::Cloud>(&destination.kind))
        co_return co_await to_cloud(run, row, origin, *dest, target, transfer);
    const auto* dest = destination.local();
    co_return co_await to_local(run, row, origin, local::join(dest->path, target.name), transfer);
}

std::expected<StagedFile, std::string> StagedFile::create() {
    auto temp = platform::private_temp_dir();
    if (!temp) return std::unexpected("Failed to create a staging file: " + temp.error().message);
    auto dir = platform::sys::open_directory(temp->string(), platform::sys::Follow::NoLinks);
    if (!dir) return std::unexpected("Failed to create a staging file: " + dir.error().message);
    // Eight random bytes become 16 hex digits in the name. Each byte is padded to two digits, so
    // 0x0a gives "0a"; without the padding the bytes 01 23 and 12 03 would both read "123".
    std::array<std::byte, 8> random{};
    if (auto filled = platform::sys::fill_random(random); !filled)
        return std::unexpected("Failed to create a staging file: " + filled.error().message);
    std::string name = "quillmoor_transfer_";
    for (std::byte b : random) name += fmt::format("{:02x}", static_cast<unsigned>(b));
    // Exclusive creation fails if the name is already taken instead of opening that file, and mode
    // 0600 keeps other users from reading the contents.
    auto file = platform::sys::create_file_exclusive_at(dir->get(), name, 0600);
    if (!file) return std::unexpected("Failed to create a staging file: " + file.error().message);
    return StagedFile((*temp / name).string());
}

StagedFile::~StagedFile() {
    // An empty path marks an object that owns no file. The result is dropped because a destructor
    // has no way to report it.
    if (!m_path.empty()) (void)platform::sys::remove_file(m_path);
}

} // namespace quillmoor::commands::file_operations
