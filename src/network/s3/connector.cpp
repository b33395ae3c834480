/*
 * Presents the object keys of one bucket as folders and files and carries out tests, sweeps,
 * listings, lookups, folder creation and transfers on them. An operation given a ConnectionContext
 * first gets its checked endpoint from endpoint_of, then maps paths to keys and sends signed
 * requests through the client from client_for. A folder may be a marker object or just a prefix
 * that other keys share, so list_children and resolve recognise both. Both downloads end in
 * fetch_into, while upload settles its payload hash before it sends. Failures travel back as
 * Result values; the one piece of process-wide state is the download counter.
 */
#include "network/s3/connector.hpp"

#include <charconv>
#include <set>

#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>

#include "http/http_date.hpp"
#include "network/s3/descriptor.hpp"
#include "network/s3/sigv4.hpp"
#include "network/s3/sweep.hpp"
#include "network/transport/build_client.hpp"
#include "persistence/sources/pinned_key.hpp"
#include "platform/file_io.hpp"
#include "platform/private_temp.hpp"
#include "platform/sys_at.hpp"
#include "platform/sys_files.hpp"
#include "platform/sys_process.hpp"
#include "support/error.hpp"
#include "support/log.hpp"
#include "support/utf8.hpp"

namespace quillmoor::network::s3 {

using types::NetworkError;

namespace {

auto logger() { return support::log::get("quillmoor_lib::network::s3"); }

// Shared by the whole process, so two downloads of the same object into one folder get different
// temp names and the exclusive create in fetch_into does not refuse the second.
std::atomic<std::uint64_t> g_download_counter{0};

// Strips slashes at both ends and leaves inner ones alone: "//a/b/" becomes "a/b". A path of
// slashes only becomes empty, which resolve and stat_file take as the root of the share.
std::string trim_slashes(std::string_view path) {
    while (path.starts_with('/')) path.remove_prefix(1);
    while (path.ends_with('/')) path.remove_suffix(1);
    return std::string(path);
}

// A path without a slash comes back whole, and one that ends in a slash gives an empty name, so
// upload and head_object work on paths trimmed beforehand.
std::string last_segment(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Accepts a header value only if the whole text is a decimal number that fits 64 bits: "12" gives
// 12, while "", "12x", "-1" and an overflowing number give nothing.
std::optional<std::uint64_t> parse_length(std::string_view text) {
    // from_chars refuses a plus sign, so one is taken off here: "+5" reads as 5, "++5" still
    // fails.
    if (text.starts_with('+')) text.remove_prefix(1);
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

} // namespace

// The fixed "s3-" start and the replaced characters keep the result a single plain file name,
// whatever the key holds: for pid 7 and counter 0, "docs/é b.txt" gives "s3-7-0-__b.txt".
std::string download_temp_name(int pid, std::uint64_t counter, std::string_view remote_path) {
    std::string name = last_segment(remote_path), safe;
    for (std::size_t i = 0; i < name.size();) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_';
        safe.push_back(keep ? static_cast<char>(c) : '_');
        // Steps over a whole UTF-8 character, so "é" with its two bytes leaves one underscore
        // rather than two. A length of 0 still moves on by one byte, otherwise the loop would
        // never end.
        std::size_t len = c < 0x80 ? 1 : support::utf8::valid_sequence_length(name, i);
        i += len == 0 ? 1 : len;
    }
    return fmt::format("s3-{}-{}-{}", pid, counter, safe);
}

// A file of exactly 5 GiB passes; the message starts at one byte more.
std::optional<std::string> oversize_message(std::uint64_t size) {
    if (size <= MAX_SINGLE_UPLOAD) return std::nullopt;
    // Times ten, a size near the top of the 64-bit range would overflow, hence the 128-bit
    // arithmetic.
    unsigned __int128 gib = 1ull << 30;
    // Rounds up to the next tenth, so a file just over the limit never reads as "5.0 GB". For 5
    // GiB plus one byte the division gives 51, shown as 5.1.
    auto tenths = static_cast<std::uint64_t>((static_cast<unsigned __int128>(size) * 10 + gib - 1) / gib);
    return fmt::format(
        "This file is {}.{} GB, larger than the 5 GB single-upload limit for S3 sources. Uploading it is "
        "not supported yet.",
        tenths / 10, tenths % 10);
}

types::ProtocolDescriptor S3Connector::descriptor() const { return s3_protocol_descriptor(); }

connector::EndpointIdentity S3Connector::endpoint_identity(const support::json::Json& config) const {
    return keys::endpoint_identity(config);
}

// Lists at most one key under the base prefix, which exercises address, credentials and bucket in
// one small request. The page itself is not looked at, so an empty bucket passes too.
asio::awaitable<Result<types::ConnectionProbe>> S3Connector::test_connection(ConnectionContext ctx) {
    CO_TRY_ASSIGN(keys::S3Endpoint ep, endpoint_of(ctx));
    // Set on this call's own copy of the endpoint, so other operations on the same source are
    // unaffected.
    ep.fresh_connections = true;
    std::string display = keys::endpoint_identity(ctx.config).display;
    logger()->info("s3: testing connection to {} (region='{}', path_style={})", display, ep.region, ep.path_style);
    // The client only points at ep and at the connector's members, so ep has to stay in this
    // coroutine's frame until the last request has been awaited. The same holds wherever
    // client_for is used.
    auto client = client_for(ep);
    auto page = co_await client::list_page(client, ep.base_prefix, "/", std::nullopt, 1);
    if (!page) {
        logger()->error("s3: connection test failed for {}: {}", display, page.error().display());
        co_return std::unexpected(page.error());
    }
    logger()->info("s3: connection test succeeded for {}", display);
    co_return types::ConnectionProbe{display, fmt::format("Bucket \"{}\" reachable ({})", ep.bucket, ep.region)};
}

// Fetches one page of up to 1000 keys per call. Without a cursor the sweep starts at the
// beginning; with one it goes on from the token inside, and text that does not decode ends the
// call before any request.
asio::awaitable<Result<models::change_item::ChangeSet>> S3Connector::enumerate(ConnectionContext ctx,
                                                                               std::optional<std::string> cursor_text) {
    CO_TRY_ASSIGN(keys::S3Endpoint ep, endpoint_of(ctx));
    EnumCursor cursor;
    if (cursor_text) {
        CO_TRY_ASSIGN(cursor, decode_cursor(*cursor_text));
    } else {
        logger()->info("s3 enumerate: starting full sweep of '{}'", ep.bucket);
    }
    auto client = client_for(ep);
    // No delimiter is given, so keys of every depth under the base prefix come back in one flat
    // sequence instead of folder by folder.
    CO_TRY_ASSIGN(xml::ListBucketPage page,
                  co_await client::list_page(client, ep.base_prefix, std::nullopt, cursor.token, 1000));
    CO_TRY_ASSIGN(SweepStep step, sweep_page(ep, cursor, page));
    co_return std::move(step.changes);
}

// Follows the continuation tokens until the listing is complete and returns the direct children,
// files first and folders after them. An error on a later page discards what was gathered, so a
// caller never gets a partial list.
asio::awaitable<Result<std::vector<RemoteEntry>>> S3Connector::list_children(ConnectionContext ctx,
                                                                             std::string folder_path) {
    CO_TRY_ASSIGN(keys::S3Endpoint ep, endpoint_of(ctx));
    CO_TRY_ASSIGN(std::string rel, keys::validate_rel_path(folder_path));
    // The closing slash confines the listing to the folder: "docs/" does not match
    // "docs-old/a.txt", which "docs" would. The root uses the base prefix as it is.
    std::string prefix = rel.empty() ? ep.base_prefix : ep.base_prefix + rel + "/";
    auto client = client_for(ep);
    // Folder paths met so far, across all pages. A folder can show up as a common prefix and as an
    // object, and only its first sighting is added.
    std::set<std::string> seen;
    std::vector<std::pair<std::string, std::optional<std::int64_t>>> folders;
    std::vector<RemoteEntry> files;
    std::optional<std::string> token;
    while (true) {
        CO_TRY_ASSIGN(xml::ListBucketPage page, co_await client::list_page(client, prefix, "/", token, 1000));
        for (const auto& common : page.common_prefixes) {
            // A common prefix carries no date, so the folder is added without a modification time.
            // One that maps to no path is left out.
            auto path = keys::key_to_path(ep, common);
            if (path && seen.insert(path->path).second) folders.emplace_back(path->path, std::nullopt);
        }
        for (const auto& object : page.contents) {
            // An object named exactly like the prefix is the marker of the listed folder itself,
            // not a child of it. Keys with the temporary suffix are hidden from the listing.
            if (object.key == prefix || object.key.ends_with(".quillmoor-tmp")) continue;
            auto path = keys::key_to_path(ep, object.key);
            if (!path) {
                logger()->warn("s3 list: skipping key unrepresentable as a path: {:?}", object.key);
                continue;
            }
            if (path->is_folder) {
                if (seen.insert(path->path).second) folders.emplace_back(path->path, object.modified_at);
                continue;
            }
            files.push_back({path->path, last_segment(path->path), false, object.size, object.modified_at});
        }
        if (!page.is_truncated) break;
        if (!page.next_continuation_token)
            co_return std::unexpected(NetworkError::other(
                "The server reported more results but returned no continuation token (ListObjectsV2 delimiter "
                "listing). Refusing to treat a partial listing as a complete one."));
        token = std::move(page.next_continuation_token);
    }
    // Has to wait for the last page: a store can hold both "docs" and "docs/a.txt", and the folder
    // may turn up on a later page than the file of the same name.
    std::vector<RemoteEntry> out = keys::drop_folder_collisions(std::move(files), seen);
    for (const auto& [path, modified] : folders) out.push_back(folder_entry(path, modified));
    co_return out;
}

// Looks for a folder first and asks for a file only if nothing lies under the marker key, so a
// folder wins where both exist. The root is answered without a request. The endpoint is taken by
// reference and must outlive the await.
asio::awaitable<Result<std::optional<RemoteEntry>>> S3Connector::resolve(const keys::S3Endpoint& ep, std::string path) {
    std::string trimmed = trim_slashes(path);
    if (trimmed.empty()) co_return folder_entry("", std::nullopt);
    std::string normalized = "/" + trimmed;
    CO_TRY_ASSIGN(std::string marker, keys::folder_marker_key(ep, normalized));
    auto client = client_for(ep);
    // One key is enough: any hit proves the folder, and the marker, being the shortest key with
    // this prefix, sorts ahead of the others.
    CO_TRY_ASSIGN(xml::ListBucketPage page, co_await client::list_page(client, marker, std::nullopt, std::nullopt, 1));
    if (!page.contents.empty()) {
        const auto& first = page.contents.front();
        // Only the marker's own date counts as the folder's. If the first key is something inside
        // the folder, the date stays empty.
        co_return folder_entry(normalized, first.key == marker ? first.modified_at : std::nullopt);
    }
    co_return co_await head_object(ep, std::move(normalized));
}

// Expects a path with a leading slash and none at the end, as resolve and stat_file build it. The
// result has three outcomes: an entry, an empty optional for an absent object, or an error.
asio::awaitable<Result<std::optional<RemoteEntry>>> S3Connector::head_object(const keys::S3Endpoint& ep,
                                                                             std::string normalized) {
    CO_TRY_ASSIGN(std::string key, keys::path_to_key(ep, normalized));
    auto client = client_for(ep);
    client::SignedRequest head;
    head.method = "HEAD";
    head.key = key;
    CO_TRY_ASSIGN(http::Response response, co_await client.send_signed(std::move(head)));
    // Handled before the general error path, because absence is an ordinary answer here. A HEAD
    // answer has no body, so there is no error document to say what exactly was missing.
    if (response.status == 404) co_return std::nullopt;
    if (!response.ok()) co_return std::unexpected(client::error_from_response(response, "HeadObject"));
    // Size and date start out empty and stay so if the server leaves out the header, or sends a
    // length that parse_length rejects; the entry is still returned.
    RemoteEntry entry{normalized, last_segment(normalized), false, std::nullopt, std::nullopt};
    if (auto length = response.header("Content-Length")) entry.size = parse_length(*length);
    if (auto modified = response.header("Last-Modified")) entry.modified = http::parse_http_date(*modified);
    co_return entry;
}

asio::awaitable<Result<std::optional<RemoteEntry>>> S3Connector::stat(ConnectionContext ctx, std::string path) {
    CO_TRY_ASSIGN(keys::S3Endpoint ep, endpoint_of(ctx));
    auto found = co_await resolve(ep, std::move(path));
    // The listing inside resolve can also fail with NotFound; that counts as absent as well, while
    // other errors reach the caller.
    if (!found && found.error().kind == types::NetworkErrorKind::NotFound) co_return std::nullopt;
    co_return found;
}

// Skips the folder lookup of stat, so a folder that exists only as a prefix of other keys is
// reported as absent.
asio::awaitable<Result<std::optional<RemoteEntry>>> S3Connector::stat_file(ConnectionContext ctx, std::string path) {
    CO_TRY_ASSIGN(keys::S3Endpoint ep, endpoint_of(ctx));
    std::string trimmed = trim_slashes(path);
    if (trimmed.empty()) co_return std::unexpected(NetworkError::other("The root of a bucket is not a file"));
    auto found = co_await head_object(ep, "/" + trimmed);
    if (!found && found.error().kind == types::NetworkErrorKind::NotFound) co_return std::nullopt;
    co_return found;
}

// Sends a PUT with the default empty body, which the default payload hash already matches. There
// is no check for an existing marker: creating the folder again just writes it anew.
asio::awaitable<Result<void>> S3Connector::create_folder(ConnectionContext ctx, std::string path) {
    CO_TRY_ASSIGN(keys::S3Endpoint ep, endpoint_of(ctx));
    CO_TRY_ASSIGN(std::string marker, keys::folder_marker_key(ep, path));
    client::SignedRequest put;
    put.method = "PUT";
    put.key = std::move(marker);
    auto client = client_for(ep);
    CO_TRY_ASSIGN(http::Response response, co_await client.send_signed(std::move(put)));
    if (!response.ok()) co_return std::unexpected(client::error_from_response(response, "PutObject (folder marker)"));
    co_return Result<void>{};
}

// An empty local_dir means the private temp folder. The path is returned only once the download
// has succeeded; after a failure there is no file to clean up.
asio::awaitable<Result<std::filesystem::path>>
S3Connector::download_to_temp(ConnectionContext ctx, std::string remote_path, std::filesystem::path local_dir) {
    if (local_dir.empty()) {
        auto temp = platform::private_temp_dir();
        if (!temp)
            co_return std::unexpected(NetworkError::other(fmt::format("Creating temp file: {}", temp.error().message)));
        local_dir = *temp;
    }
    std::string name = download_temp_name(static_cast<int>(platform::sys::current_pid()),
                                          g_download_counter.fetch_add(1), remote_path);
    // Must be built before the call below, which moves local_dir and name away.
    std::filesystem::path path = local_dir / name;
    auto fetching = fetch_into(std::move(ctx), std::move(remote_path), std::move(local_dir),
                               platform::sys::Follow::NoLinks, std::move(name));
    CO_TRY_VOID(co_await std::move(fetching));
    co_return path;
}

// Splits the destination into folder and name, so "report.pdf" becomes "." and "report.pdf". A
// file already there makes the download fail instead of being overwritten.
asio::awaitable<Result<void>> S3Connector::download_to_file(ConnectionContext ctx, std::string remote_path,
                                                            std::filesystem::path file) {
    // The folder is the destination the user chose, which may be reached through a link.
    std::filesystem::path dir = file.parent_path().empty() ? "." : file.parent_path();
    auto fetching = fetch_into(std::move(ctx), std::move(remote_path), std::move(dir), platform::sys::Follow::Links,
                               file.filename().string());
    co_return co_await std::move(fetching);
}

// The file is made before the request, since the answer streams straight
// into it: exclusively, without following links, readable by us alone, and
// removed again on every failure so no partial download is left behind.
asio::awaitable<Result<void>> S3Connector::fetch_into(ConnectionContext ctx, std::string remote_path,
                                                      std::filesystem::path local_dir, platform::sys::Follow follow,
                                                      std::string name) {
    // Settings and key are checked before anything is created on disk, so these early returns have
    // nothing to remove.
    CO_TRY_ASSIGN(keys::S3Endpoint ep, endpoint_of(ctx));
    CO_TRY_ASSIGN(std::string key, keys::path_to_key(ep, remote_path));
    auto dir = platform::sys::open_directory(local_dir.string(), follow);
    if (!dir)
        co_return std::unexpected(NetworkError::other(fmt::format("Creating temp file: {}", dir.error().message)));
    // Creation here and removal below both go through the open directory handle, so they act on
    // the same folder even if its path is renamed during the transfer.
    auto file = platform::sys::create_file_exclusive_at(dir->get(), name, 0600);
    if (!file)
        co_return std::unexpected(NetworkError::other(fmt::format("Creating temp file: {}", file.error().message)));
    client::SignedRequest get;
    get.key = std::move(key);
    // The sink gets the descriptor while `file` keeps owning it, so `file` must stay open until
    // the request has been awaited.
    get.target = http::FileSink{file->get(), local_dir.string()};
    // Keeps the bytes as stored: an object uploaded with a gzip content encoding arrives still
    // compressed.
    get.decode_content = false;
    get.cancel = ctx.cancel;
    auto client = client_for(ep);
    auto response = co_await client.send_signed(std::move(get));
    // Starts out as success and is replaced only by a transport error or a refused status.
    Result<void> outcome;
    if (!response)
        outcome = std::unexpected(response.error());
    else if (!response->ok())
        outcome = std::unexpected(client::error_from_response(*response, "GetObject"));
    // Assigning an empty Fd closes the file before its name is removed. The result of the removal
    // is ignored, so the caller sees the error that ended the download.
    if (!outcome) {
        *file = platform::sys::Fd();
        (void)platform::sys::remove_file_at(dir->get(), name);
    }
    co_return outcome;
}

asio::awaitable<Result<RemoteEntry>> S3Connector::upload(ConnectionContext ctx, std::filesystem::path local_path,
                                                         std::string remote_path) {
    CO_TRY_ASSIGN(keys::S3Endpoint ep, endpoint_of(ctx));
    auto reading = [](const support::Error& e) {
        return NetworkError::other(fmt::format("Reading local file: {}", e.message));
    };
    auto status = platform::sys::file_status(local_path.string(), platform::sys::Follow::Links);
    if (!status) co_return std::unexpected(reading(status.error()));
    // This one measurement serves the limit check, the body length and the size in the returned
    // entry.
    auto size = static_cast<std::uint64_t>(status->st_size);
    // Comes before the hashing, so a file that is too large is refused without being read.
    if (auto too_big = oversize_message(size)) co_return std::unexpected(NetworkError::other(*too_big));
    CO_TRY_ASSIGN(std::string payload_hash, co_await upload_payload_hash(ep, local_path, ctx.cancel));
    CO_TRY_ASSIGN(std::string key, keys::path_to_key(ep, remote_path));
    client::SignedRequest put;
    put.method = "PUT";
    put.key = std::move(key);
    put.payload_hash = std::move(payload_hash);
    put.body = client::FileUpload{local_path, size};
    put.cancel = ctx.cancel;
    auto client = client_for(ep);
    CO_TRY_ASSIGN(http::Response response, co_await client.send_signed(std::move(put)));
    if (!response.ok()) co_return std::unexpected(client::error_from_response(response, "PutObject"));
    // Brings the path into the form the listings use: "docs/a.txt" becomes "/docs/a.txt". The
    // entry has no modification time, since none is read from the answer.
    std::string path = "/" + trim_slashes(remote_path);
    co_return RemoteEntry{path, last_segment(path), false, size, std::nullopt};
}

// Adds to the parsed settings what belongs to this call: the source id and the stop signal. A
// parse error is passed on untouched.
Result<keys::S3Endpoint> S3Connector::endpoint_of(const ConnectionContext& ctx) {
    auto ep = keys::parse_endpoint(ctx.config, ctx.secrets);
    if (ep) {
        ep->source_id = ctx.source_id;
        ep->stop_requests = ctx.stop_requests;
        // The context's key takes precedence, but an unset one must not wipe what parse_endpoint
        // put there.
        if (ctx.server_key) ep->server_key = ctx.server_key;
    }
    return ep;
}

bool signs_upload_payload(const keys::S3Endpoint& ep) { return ep.endpoint.scheme != "https"; }

Result<std::string> file_payload_hash(const std::filesystem::path& path, std::stop_token cancel) {
    auto reading = [](const support::Error& e) {
        return NetworkError::other(fmt::format("Reading local file: {}", e.message));
    };
    auto file = platform::file_io::open_for_reading(path.string());
    if (!file) return std::unexpected(reading(file.error()));
    sigv4::Sha256 hash;
    std::string buffer(65536, '\0');
    // Moves on by the bytes actually read, so short reads do no harm, and a read of 0 bytes marks
    // the end. An empty file yields the hash of no data.
    for (std::int64_t offset = 0;;) {
        // Hashing a large file takes a while: a stop asked meanwhile sends nothing.
        if (cancel.stop_requested()) return std::unexpected(connector::transfer_cancelled());
        auto got = platform::file_io::read_at(file->get(), buffer.data(), buffer.size(), offset);
        if (!got) return std::unexpected(reading(got.error()));
        if (*got == 0) break;
        // Only the first *got bytes are fresh; the rest of the buffer may still hold the previous
        // piece.
        hash.update({buffer.data(), *got});
        offset += static_cast<std::int64_t>(*got);
    }
    return sigv4::to_hex(hash.finish());
}

namespace {

// Wraps the blocking function in a coroutine that co_spawn can run on another executor. The
// arguments are taken by value, so they live in its frame for as long as it runs.
asio::awaitable<Result<std::string>> hash_inline(std::filesystem::path path, std::stop_token cancel) {
    co_return file_payload_hash(path, cancel);
}

} // namespace

asio::awaitable<Result<std::string>>
S3Connector::upload_payload_hash(const keys::S3Endpoint& ep, std::filesystem::path path, std::stop_token cancel) const {
    // Over https the fixed marker stands in for a hash and the file is not read at all.
    if (!signs_upload_payload(ep)) co_return std::string(sigv4::UNSIGNED_PAYLOAD);
    // A gigabyte takes about a second to read and hash: never on a runtime thread.
    if (!m_blocking) co_return file_payload_hash(path, cancel);
    // Named first: g++ 12 mishandles temporaries inside a co_await expression.
    auto hashing = asio::co_spawn(*m_blocking, hash_inline(std::move(path), std::move(cancel)), asio::use_awaitable);
    co_return co_await std::move(hashing);
}

// The strict client comes first and the lenient one second. Both have the same type, so the
// compiler would not notice a swap.
std::shared_ptr<connector::NetworkConnector> make_s3_connector(std::optional<asio::any_io_executor> blocking) {
    return std::make_shared<S3Connector>(transport::build_client(false), transport::build_client(true),
                                         std::move(blocking));
}

namespace {

// The first key wins: a source that holds one already keeps it.
asio::awaitable<void> keep_pin_in_catalogue(asio::any_io_executor blocking, persistence::store::Database db,
                                            std::int64_t source_id, std::string pin) {
    // The captures live in the lambda object, not in the coroutine frame. Passing the lambda
    // itself to co_spawn keeps them alive until the work is done; calling it here and passing the
    // result would not.
    auto work = [db = std::move(db), source_id,
                 pin = std::move(pin)]() -> asio::awaitable<persistence::DbResult<std::int64_t>> {
        co_return persistence::sources::store_pinned_key(db, source_id, pin);
    };
    auto stored = co_await asio::co_spawn(blocking, std::move(work), asio::use_awaitable);
    // A failed write ends in a warning, since KeepPin has no result to carry an error. A count of
    // 0 means nothing was written and is not logged.
    if (!stored)
        logger()->warn("s3: could not store the server's pinned key: {}", stored.error().display());
    else if (*stored > 0)
        logger()->info("s3: pinned the server key of source {}", source_id);
}

} // namespace

std::shared_ptr<connector::NetworkConnector> make_s3_connector(persistence::store::Database db,
                                                               asio::any_io_executor blocking) {
    // This lambda is no coroutine itself: it hands copies of its captures to
    // keep_pin_in_catalogue, whose frame then owns them, so the call does not depend on the lambda
    // staying alive.
    client::KeepPin keep = [db = std::move(db), blocking](std::int64_t source_id, std::string pin) {
        return keep_pin_in_catalogue(blocking, db, source_id, std::move(pin));
    };
    return std::make_shared<S3Connector>(transport::build_client(false), transport::build_client(true),
                                         std::optional<asio::any_io_executor>(blocking), std::move(keep));
}

} // namespace quillmoor::network::s3
