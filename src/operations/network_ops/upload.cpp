#include "operations/network_ops/upload.hpp"

#include <optional>

#include <fmt/format.h>

#include "network/connector/upload_leftovers.hpp"
#include "platform/sys_files.hpp"

namespace quillmoor::operations::network_ops {

using network::connector::RemoteEntry;
using network::types::Result;

namespace {

asio::awaitable<Result<std::optional<RemoteEntry>>> stat_entry(const NetworkEndpoint& endpoint, std::string path) {
    auto looking = network::retry::with_retry(
        "stat", [&] { return endpoint.connector->stat(endpoint.context, path); }, endpoint.sleep);
    co_return co_await std::move(looking);
}

// Removes what a failed upload left; its own failure would hide the first one, so it is dropped.
// It runs after a cancelled upload too, so it never carries the cancellation.
asio::awaitable<void> drop_temporary(const NetworkEndpoint& endpoint, std::string temp) {
    auto context = endpoint.context;
    context.cancel = {};
    auto deleting = network::retry::delete_idempotent(endpoint.connector, std::move(context), temp, endpoint.sleep);
    (void)co_await std::move(deleting);
}

std::string failure_text(const network::types::NetworkError& error) {
    return network::connector::is_transfer_cancelled(error) ? std::string(OPERATION_CANCELLED) : error.display();
}

bool size_matches(const std::optional<RemoteEntry>& entry, std::uint64_t local_size) {
    return entry && (!entry->size || *entry->size == local_size);
}

std::string mismatch(std::uint64_t remote, std::uint64_t local) {
    return fmt::format("Upload verification failed: size mismatch ({} != {})", remote, local);
}

// Whether the object under `path` is there with the local size; the failure text otherwise.
asio::awaitable<Outcome<RemoteEntry>> verified_entry(const NetworkEndpoint& endpoint, std::string path,
                                                     std::uint64_t local_size, const char* missing) {
    auto looking = stat_entry(endpoint, path);
    auto entry = co_await std::move(looking);
    if (!entry) co_return std::unexpected(entry.error().display());
    if (!*entry) co_return std::unexpected(std::string(missing));
    if ((*entry)->size && *(*entry)->size != local_size)
        co_return std::unexpected(mismatch(*(*entry)->size, local_size));
    co_return **entry;
}

// A single PUT with a Content-Length replaces the object only once the whole
// body has arrived, so a failed PUT leaves the old object as it was and the
// bytes can go straight to the target. What arrived is then checked with the
// share's own view of that one object.
asio::awaitable<Outcome<RemoteEntry>> upload_in_place(const NetworkEndpoint& endpoint,
                                                      const std::filesystem::path& local_path,
                                                      const std::string& target, std::uint64_t local_size) {
    auto sending = network::retry::with_retry(
        "upload", [&] { return endpoint.connector->upload(endpoint.context, local_path, target); }, endpoint.sleep);
    auto sent = co_await std::move(sending);
    if (!sent) co_return std::unexpected(failure_text(sent.error()));
    auto looking = network::retry::with_retry(
        "stat", [&] { return endpoint.connector->stat_file(endpoint.context, target); }, endpoint.sleep);
    auto entry = co_await std::move(looking);
    if (!entry) co_return std::unexpected(entry.error().display());
    if (!*entry) co_return std::unexpected(std::string("Upload verification failed: entry missing"));
    if (!(*entry)->size || *(*entry)->size == local_size) co_return **entry;
    // The PUT succeeded, so the short object is the one just written, not
    // what was there before: it goes, and the message says so. A delete of a
    // path that also names a folder would take the folder's contents, so the
    // path is looked at as a whole first.
    std::string message = mismatch(*(*entry)->size, local_size);
    auto looking_again = stat_entry(endpoint, target);
    auto found = co_await std::move(looking_again);
    if (found && *found && (*found)->is_dir)
        co_return std::unexpected(message +
                                  "; the incomplete upload was left on the share beside a folder of that name");
    auto dropping = network::retry::delete_idempotent(endpoint.connector, endpoint.context, target, endpoint.sleep);
    auto dropped = co_await std::move(dropping);
    if (dropped)
        message += "; the incomplete upload was removed from the share";
    else
        message += fmt::format("; removing the incomplete upload failed: {}", dropped.error().display());
    co_return std::unexpected(std::move(message));
}

} // namespace

std::string temporary_upload_name(const std::string& target) {
    return target + std::string(network::connector::UPLOAD_TEMP_SUFFIX);
}

asio::awaitable<Outcome<RemoteEntry>> upload_with_integrity(const NetworkEndpoint& endpoint,
                                                            std::filesystem::path local_path, std::string target) {
    auto st = platform::sys::file_status(local_path.string(), platform::sys::Follow::Links);
    if (!st) co_return std::unexpected("Failed to read local file metadata: " + st.error().message);
    const auto local_size = static_cast<std::uint64_t>(st->st_size);
    if (!endpoint.capabilities.atomic_rename) {
        auto placing = upload_in_place(endpoint, local_path, target, local_size);
        co_return co_await std::move(placing);
    }
    const std::string temp = temporary_upload_name(target);
    // A synchronisation meanwhile must not take this object for a leftover.
    network::connector::UploadInFlight writing(endpoint.source_id, temp);

    // A leftover of an interrupted upload must not be taken for this one.
    auto clearing = network::retry::delete_idempotent(endpoint.connector, endpoint.context, temp, endpoint.sleep);
    auto cleared = co_await std::move(clearing);
    if (!cleared) co_return std::unexpected(cleared.error().display());

    auto sending = network::retry::with_retry(
        "upload", [&] { return endpoint.connector->upload(endpoint.context, local_path, temp); }, endpoint.sleep);
    auto sent = co_await std::move(sending);
    if (!sent) {
        auto dropping = drop_temporary(endpoint, temp);
        co_await std::move(dropping);
        co_return std::unexpected(failure_text(sent.error()));
    }
    // The share is asked about the bytes before they replace anything; a
    // short object never takes the target's name.
    auto checking = verified_entry(endpoint, temp, local_size, "Upload verification failed: entry missing");
    auto checked = co_await std::move(checking);
    if (!checked) {
        auto dropping = drop_temporary(endpoint, temp);
        co_await std::move(dropping);
        co_return std::unexpected(checked.error());
    }

    auto probe = [&]() -> asio::awaitable<Result<bool>> {
        auto gone = stat_entry(endpoint, temp);
        auto temp_entry = co_await std::move(gone);
        if (!temp_entry) co_return std::unexpected(temp_entry.error());
        if (*temp_entry) co_return false;
        auto arrived = stat_entry(endpoint, target);
        auto target_entry = co_await std::move(arrived);
        if (!target_entry) co_return std::unexpected(target_entry.error());
        co_return size_matches(*target_entry, local_size);
    };
    auto moving = network::retry::with_confirmed_retry(
        "finalize-upload", [&] { return endpoint.connector->move_entry(endpoint.context, temp, target); }, probe,
        endpoint.sleep);
    auto moved = co_await std::move(moving);
    if (!moved) {
        auto dropping = drop_temporary(endpoint, temp);
        co_await std::move(dropping);
        co_return std::unexpected(moved.error().display());
    }
    auto final_check =
        verified_entry(endpoint, target, local_size, "Upload verification failed: entry missing after rename");
    co_return co_await std::move(final_check);
}

} // namespace quillmoor::operations::network_ops
