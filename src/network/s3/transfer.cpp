// Copy, move, rename and delete: S3 has neither folders nor renames, so a
// folder is every key under its prefix, copied one object at a time on the
// server and removed in DeleteObjects batches.
#include <algorithm>

#include <openssl/evp.h>

#include <fmt/format.h>

#include "network/s3/connector.hpp"
#include "network/s3/sigv4.hpp"
#include "network/transport/map_transport_error.hpp"
#include "support/error.hpp"
#include "support/log.hpp"

namespace quillmoor::network::s3 {

using types::NetworkError;

namespace {

auto logger() { return support::log::get("quillmoor_lib::network::s3"); }

// The largest number of keys S3 takes in one DeleteObjects request.
constexpr std::size_t DELETE_BATCH = 1000;

// 32 digest bytes encode to 44 characters plus the terminating NUL, which fits in the 64-byte
// buffer. The returned length leaves the NUL out.
std::string base64(const sigv4::Digest& digest) {
    unsigned char out[64] = {};
    int len = EVP_EncodeBlock(out, digest.data(), static_cast<int>(digest.size()));
    return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(len));
}

// Gives one leading slash and no trailing one, so "docs/a/" becomes "/docs/a". The root becomes
// the empty string, and doubled slashes inside the path stay.
std::string normalized_path(std::string_view path) {
    while (path.starts_with('/')) path.remove_prefix(1);
    while (path.ends_with('/')) path.remove_suffix(1);
    return path.empty() ? std::string() : "/" + std::string(path);
}

} // namespace

asio::awaitable<Result<void>> S3Connector::copy_entry(ConnectionContext ctx, std::string from, std::string to) {
    CO_TRY_ASSIGN(keys::S3Endpoint ep, endpoint_of(ctx));
    co_return co_await transfer(ep, std::move(from), std::move(to), false);
}

asio::awaitable<Result<void>> S3Connector::move_entry(ConnectionContext ctx, std::string from, std::string to) {
    CO_TRY_ASSIGN(keys::S3Endpoint ep, endpoint_of(ctx));
    co_return co_await transfer(ep, std::move(from), std::move(to), true);
}

// A rename is a move within the same parent: "/docs/a.txt" with the new name "b.txt" goes to
// "/docs/b.txt". For "/a" the parent is empty and the target becomes "/b".
asio::awaitable<Result<void>> S3Connector::rename(ConnectionContext ctx, std::string path, std::string new_name) {
    CO_TRY_ASSIGN(keys::S3Endpoint ep, endpoint_of(ctx));
    std::string from = normalized_path(path);
    std::size_t slash = from.rfind('/');
    std::string parent = slash == std::string::npos ? std::string() : from.substr(0, slash);
    co_return co_await transfer(ep, from, fmt::format("{}/{}", parent, new_name), true);
}

// Copies first and deletes afterwards, so a copy that fails leaves the source in place. If the
// delete then fails, the error is returned while the copy stays. `ep` is a reference, so the
// caller must keep it alive until this coroutine ends; the callers here hold it in their own frame
// while they await.
asio::awaitable<Result<void>> S3Connector::transfer(const keys::S3Endpoint& ep, std::string from, std::string to,
                                                    bool is_move) {
    CO_TRY_ASSIGN(std::optional<RemoteEntry> source, co_await resolve(ep, from));
    if (!source) co_return std::unexpected(NetworkError::not_found(from));
    if (!source->is_dir) {
        CO_TRY_ASSIGN(std::string from_key, keys::path_to_key(ep, source->path));
        CO_TRY_ASSIGN(std::string to_key, keys::path_to_key(ep, to));
        CO_TRY_VOID(co_await copy_object(ep, from_key, to_key));
        if (is_move) CO_TRY_VOID(co_await delete_object(ep, from_key));
        co_return Result<void>{};
    }
    // This has to be asked before the copy starts, since afterwards the destination exists either
    // way. The answer decides whether a failed copy may be rolled back.
    CO_TRY_ASSIGN(std::optional<RemoteEntry> destination, co_await resolve(ep, to));
    CO_TRY_ASSIGN(std::vector<std::string> copied,
                  co_await copy_folder_keys(ep, source->path, to, !destination.has_value()));
    // `copied` holds the source keys, not the destinations, so this removes the originals. An
    // object that appeared in the source folder after the listing is not in the list and stays.
    if (is_move) CO_TRY_VOID(co_await delete_keys(ep, std::move(copied)));
    co_return Result<void>{};
}

asio::awaitable<Result<std::vector<std::string>>> S3Connector::copy_folder_keys(const keys::S3Endpoint& ep,
                                                                                std::string from, std::string to,
                                                                                bool destination_was_absent) {
    CO_TRY_ASSIGN(std::string rel, keys::validate_rel_path(from));
    // The closing slash keeps a folder "docs" from also matching "docs2/x". For the root the base
    // prefix alone is used.
    std::string source_prefix = rel.empty() ? ep.base_prefix : fmt::format("{}{}/", ep.base_prefix, rel);
    CO_TRY_ASSIGN(std::string marker, keys::folder_marker_key(ep, to));
    // The listing is complete before the first copy, so copies that land inside the source folder
    // are not picked up and copied again.
    CO_TRY_ASSIGN(std::vector<std::string> source_keys, co_await keys_under(ep, source_prefix));
    // Also reached when keys exist but keys_under left them all out.
    if (source_keys.empty()) co_return std::unexpected(NetworkError::not_found(from));
    std::vector<std::string> copied;
    for (const auto& key : source_keys) {
        // With source prefix "docs/" and marker "new/", the key "docs/a/b.txt" goes to
        // "new/a/b.txt". The source's own marker "docs/" has nothing after the prefix and so
        // becomes "new/".
        std::string destination = marker + key.substr(source_prefix.size());
        auto done = co_await copy_object(ep, key, destination);
        if (done) {
            copied.push_back(std::move(destination));
            continue;
        }
        // A destination that already existed is never rolled back: deleting the copied keys there
        // could remove objects that were present before this call and have been overwritten.
        if (destination_was_absent && !copied.empty()) {
            logger()->error("s3: folder copy '{}' -> '{}' failed after {} key(s); rolling back the partial copy", from,
                            to, copied.size());
            // Taken before the move below empties the vector, as the log line needs the number.
            std::size_t count = copied.size();
            auto rollback = co_await delete_keys(ep, std::move(copied));
            if (!rollback)
                logger()->error("s3: rollback of the partial copy at '{}' failed ({}); {} object(s) may remain there",
                                to, rollback.error().display(), count);
        }
        // The caller gets the error of the copy; a failed rollback shows up in the log alone.
        co_return std::unexpected(done.error());
    }
    co_return source_keys;
}

// The request goes to the destination key and names the source in a header, so S3 copies the
// object itself and no content passes through this process.
asio::awaitable<Result<void>> S3Connector::copy_object(const keys::S3Endpoint& ep, std::string from_key,
                                                       std::string to_key) {
    client::SignedRequest put;
    put.method = "PUT";
    put.key = std::move(to_key);
    put.extra_headers = {
        {"x-amz-copy-source", fmt::format("/{}/{}", keys::encode_segment(ep.bucket), keys::encode_key(from_key))}};
    auto client = client_for(ep);
    CO_TRY_ASSIGN(http::Response response, co_await client.send_signed(std::move(put)));
    if (!response.ok()) co_return std::unexpected(client::error_from_response(response, "CopyObject"));
    // A copy can fail after its 200 has gone out; S3 then sends an error document as the body.
    if (auto error = xml::parse_error(response.body))
        co_return std::unexpected(client::map_s3_error(200, error, std::nullopt, "CopyObject"));
    co_return Result<void>{};
}

asio::awaitable<Result<void>> S3Connector::delete_object(const keys::S3Endpoint& ep, std::string key) {
    client::SignedRequest del;
    del.method = "DELETE";
    del.key = std::move(key);
    auto client = client_for(ep);
    CO_TRY_ASSIGN(http::Response response, co_await client.send_signed(std::move(del)));
    // A 404 counts as success, since the object is gone as wanted. That makes repeating a delete
    // harmless.
    if (!response.ok() && response.status != 404)
        co_return std::unexpected(client::error_from_response(response, "DeleteObject"));
    co_return Result<void>{};
}

// Works through the keys in slices, so 2500 keys make requests of 1000, 1000 and 500, and an empty
// list sends nothing. It stops at the first failure, and what earlier batches deleted stays
// deleted.
asio::awaitable<Result<void>> S3Connector::delete_keys(const keys::S3Endpoint& ep, std::vector<std::string> keys) {
    auto client = client_for(ep);
    for (std::size_t start = 0; start < keys.size(); start += DELETE_BATCH) {
        std::vector<std::string> batch(keys.begin() + static_cast<std::ptrdiff_t>(start),
                                       keys.begin() +
                                           static_cast<std::ptrdiff_t>(std::min(keys.size(), start + DELETE_BATCH)));
        client::SignedRequest post;
        post.method = "POST";
        post.query = {{"delete", ""}};
        std::string body = xml::build_delete_objects(batch);
        // Both digests are taken from the finished body, so they match the bytes sent, and must
        // come before the body is moved away. The signature uses the hex form; the checksum
        // header, which lets S3 verify the body, uses base64.
        post.payload_hash = sigv4::sha256_hex(body);
        post.extra_headers = {{"x-amz-checksum-sha256", base64(sigv4::sha256(body))}};
        post.body = std::move(body);
        CO_TRY_ASSIGN(http::Response response, co_await client.send_signed(std::move(post)));
        if (!response.ok()) co_return std::unexpected(client::error_from_response(response, "DeleteObjects"));
        // A 200 answer can still list keys that were not deleted, so the body has to be read as
        // well as the status.
        CO_TRY_ASSIGN(std::vector<xml::DeleteError> errors, xml::parse_delete_result(response.body));
        for (const auto& e : errors) {
            // A key that is already gone is the wanted result, not a failure.
            if (e.code == "NoSuchKey") continue;
            co_return std::unexpected(
                client::map_s3_error(200, xml::ErrorDocument{e.code, fmt::format("{} ({})", e.message, e.key)},
                                     std::nullopt, "DeleteObjects"));
        }
    }
    co_return Result<void>{};
}

// Keys that a path-normalising client or server would read as another
// object's address ("a/../b", "a//b") are never named in a request: they are
// left where they are, with a warning.
asio::awaitable<Result<std::vector<std::string>>> S3Connector::keys_under(const keys::S3Endpoint& ep,
                                                                          std::string prefix) {
    auto client = client_for(ep);
    std::vector<std::string> out;
    std::optional<std::string> token;
    std::size_t skipped = 0;
    // The first request carries no token, and later ones carry the token of the page before. The
    // keys of all pages are gathered in memory before the caller acts on them.
    while (true) {
        CO_TRY_ASSIGN(xml::ListBucketPage page, co_await client::list_page(client, prefix, std::nullopt, token, 1000));
        for (auto& object : page.contents) {
            if (keys::is_addressable_key(object.key))
                out.push_back(std::move(object.key));
            else if (++skipped <= 50)
                logger()->warn("s3: leaving key {:?} alone: it has an empty, '.' or '..' segment", object.key);
        }
        if (!page.is_truncated) break;
        // Callers copy and delete by this list, so a cut-off one would leave part of a folder
        // behind while the operation reported success.
        if (!page.next_continuation_token)
            co_return std::unexpected(NetworkError::other(
                "The server reported more results but returned no continuation token (ListObjectsV2 sweep). Refusing "
                "to treat a partial listing as a complete one."));
        token = std::move(page.next_continuation_token);
    }
    // The first 50 keys are named one by one and the rest are just counted, so a folder with 51
    // such keys logs 50 lines and this total.
    if (skipped > 50)
        logger()->warn("s3: left {} keys with empty, '.' or '..' segments alone under {:?}", skipped, prefix);
    co_return out;
}

asio::awaitable<Result<void>> S3Connector::delete_entry(ConnectionContext ctx, std::string path) {
    CO_TRY_ASSIGN(keys::S3Endpoint ep, endpoint_of(ctx));
    CO_TRY_ASSIGN(std::optional<RemoteEntry> found, co_await resolve(ep, path));
    if (!found) co_return std::unexpected(NetworkError::not_found(path));
    if (!found->is_dir) {
        CO_TRY_ASSIGN(std::string key, keys::path_to_key(ep, path));
        co_return co_await delete_object(ep, std::move(key));
    }
    CO_TRY_ASSIGN(std::string prefix, keys::folder_listing_prefix(ep, path));
    CO_TRY_ASSIGN(std::vector<std::string> keys, co_await keys_under(ep, prefix));
    CO_TRY_ASSIGN(std::string marker, keys::folder_marker_key(ep, path));
    // A folder may exist through its keys alone, without a marker object of its own. Adding the
    // marker regardless costs nothing, because deleting a missing key is no error here, and it
    // keeps the list from being empty.
    if (std::find(keys.begin(), keys.end(), marker) == keys.end()) keys.push_back(marker);
    co_return co_await delete_keys(ep, std::move(keys));
}

} // namespace quillmoor::network::s3
