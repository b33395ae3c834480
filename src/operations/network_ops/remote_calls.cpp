/*
 * Runs the connector's calls under the retry helpers and turns their errors into display texts.
 * Looking, listing and creating use the plain retry, and deleting has its own idempotent helper.
 * Moving and renaming use a confirmed retry, which gets a probe that asks the share whether the
 * change already took effect. The operations capture the arguments by reference; these live in the
 * awaiting coroutine's frame, so they stay valid across attempts.
 */
#include "operations/network_ops/remote_calls.hpp"

namespace quillmoor::operations::network_ops {

using network::types::Result;

namespace {

// Applied when `from` has no entry and `to` has one.
auto moved_probe(const NetworkEndpoint& endpoint, const std::string& from, const std::string& to) {
    // For a move from `/a` to `/b` whose reply was lost: `/a` has no entry and `/b` has one, so
    // the answer is true. If `/a` is still there, or both are gone, it is false. A failed stat is
    // passed on as an error, since it settles neither.
    return [&endpoint, &from, &to]() -> asio::awaitable<Result<bool>> {
        auto first = endpoint.connector->stat(endpoint.context, from);
        auto old_entry = co_await std::move(first);
        if (!old_entry) co_return std::unexpected(old_entry.error());
        if (*old_entry) co_return false;
        auto second = endpoint.connector->stat(endpoint.context, to);
        auto new_entry = co_await std::move(second);
        if (!new_entry) co_return std::unexpected(new_entry.error());
        co_return new_entry->has_value();
    };
}

} // namespace

// An absent entry is a success holding nullopt; only a failed call becomes an error, so callers
// must test both levels.
asio::awaitable<Outcome<std::optional<RemoteEntry>>> stat_remote(const NetworkEndpoint& endpoint, std::string path) {
    auto looking = network::retry::with_retry(
        "stat", [&] { return endpoint.connector->stat(endpoint.context, path); }, endpoint.sleep);
    auto entry = co_await std::move(looking);
    if (!entry) co_return std::unexpected(entry.error().display());
    co_return std::move(*entry);
}

asio::awaitable<Outcome<std::vector<RemoteEntry>>> list_remote(const NetworkEndpoint& endpoint, std::string folder) {
    auto listing = network::retry::with_retry(
        "list_children", [&] { return endpoint.connector->list_children(endpoint.context, folder); },
        endpoint.sleep);
    auto entries = co_await std::move(listing);
    if (!entries) co_return std::unexpected(entries.error().display());
    co_return std::move(*entries);
}

asio::awaitable<Outcome<void>> create_remote_folder(const NetworkEndpoint& endpoint, std::string path) {
    // The lambda builds a fresh awaitable for each attempt, since an awaitable can be awaited only
    // once.
    auto creating = network::retry::with_retry(
        "create_folder", [&] { return endpoint.connector->create_folder(endpoint.context, path); }, endpoint.sleep);
    auto created = co_await std::move(creating);
    if (!created) co_return std::unexpected(created.error().display());
    co_return Outcome<void>{};
}

asio::awaitable<Outcome<void>> delete_remote(const NetworkEndpoint& endpoint, std::string path) {
    auto deleting = network::retry::delete_idempotent(endpoint.connector, endpoint.context, path, endpoint.sleep);
    auto deleted = co_await std::move(deleting);
    if (!deleted) co_return std::unexpected(deleted.error().display());
    co_return Outcome<void>{};
}

asio::awaitable<Outcome<void>> move_remote(const NetworkEndpoint& endpoint, std::string label, std::string from,
                                           std::string to) {
    // A move is not repeatable: once applied, a second try would no longer find `from`. Hence the
    // probe.
    auto moving = network::retry::with_confirmed_retry(
        label, [&] { return endpoint.connector->move_entry(endpoint.context, from, to); },
        moved_probe(endpoint, from, to), endpoint.sleep);
    auto moved = co_await std::move(moving);
    if (!moved) co_return std::unexpected(moved.error().display());
    co_return Outcome<void>{};
}

// `to` is used by the probe alone and must be the path `new_name` gives in the same folder; with
// another path an applied rename would look undone.
asio::awaitable<Outcome<void>> rename_remote(const NetworkEndpoint& endpoint, std::string from, std::string new_name,
                                             std::string to) {
    auto renaming = network::retry::with_confirmed_retry(
        "rename", [&] { return endpoint.connector->rename(endpoint.context, from, new_name); },
        moved_probe(endpoint, from, to), endpoint.sleep);
    auto renamed = co_await std::move(renaming);
    if (!renamed) co_return std::unexpected(renamed.error().display());
    co_return Outcome<void>{};
}

} // namespace quillmoor::operations::network_ops
