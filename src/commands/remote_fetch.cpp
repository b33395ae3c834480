/*
 * Downloads a file from a share or a cloud drive to a local path, for previews and for opening.
 * remote_access bundles what a fetch needs, fetch_remote_file chooses the route by the kind of
 * source, and both routes report trouble as a FetchFailure. download_cloud_file puts the catalogue
 * look-up before this and its own wording after it. The answer is a bare path, so removing the
 * file falls to whoever receives it.
 */
#include "commands/remote_fetch.hpp"

#include "cloud/accounts/authenticated.hpp"
#include "commands/command_registry.hpp"
#include "commands/source/network_course.hpp"
#include "network/connector/download_check.hpp"
#include "network/registry/registry.hpp"
#include "persistence/sources/sources.hpp"
#include "platform/private_temp.hpp"
#include "platform/sys_files.hpp"
#include "support/runtime.hpp"
#include "support/utf8.hpp"

namespace quillmoor::commands::file {

namespace {

using cloud::types::CloudErrorKind;
using models::source::Source;
using Fetched = std::expected<std::string, FetchFailure>;

// Leaves the cloud error empty, which tells the wording functions to show this message unchanged.
std::unexpected<FetchFailure> fail(std::string message) {
    return std::unexpected(FetchFailure{std::move(message), {}});
}

// As a copy does, the download is measured against the listed size: a
// short answer can look whole by its own headers.
asio::awaitable<Fetched> fetch_from_share(RemoteAccess access, Source source, std::string remote_id,
                                          std::optional<std::uint64_t> listed_size) {
    // Refers into source, which was taken by value and lives in this coroutine's frame, so the
    // reference holds across the awaits below.
    const auto& share = *source.network();
    // remote_access accepts a missing registry, so the lack of one is reported here, where a share
    // really needs it.
    if (!access.registry) co_return fail("Unknown network protocol: " + share.protocol);
    auto connector = access.registry->get(share.protocol);
    if (!connector) co_return fail(connector.error().display());
    auto building = network::sync::connection_context(source, access.read_secret);
    auto context = co_await std::move(building);
    if (!context) co_return fail(context.error().display());
    // Made once, before the retries, so each try downloads into the same directory.
    auto dir = platform::private_temp_dir();
    if (!dir) co_return fail(support::failed_to("create the temporary folder", dir.error().display()));
    // The lambda may run several times and refers to connector, context, remote_id and dir, all of
    // which this frame keeps until the await ends.
    auto downloading = network::retry::with_retry(
        "download_to_temp", [&] { return (*connector)->download_to_temp(*context, remote_id, *dir); }, access.sleep);
    auto local = co_await std::move(downloading);
    if (!local) co_return fail(local.error().display());
    // Runs after the retries, so a file of the wrong length is not fetched again; it ends the call
    // with an error.
    auto whole = network::connector::check_download_length(*local, remote_id, listed_size);
    if (!whole) co_return fail(whole.error().display());
    co_return support::utf8::lossy_utf8(local->native());
}

asio::awaitable<Fetched> fetch_from_cloud(RemoteAccess access, Source source, std::string remote_id,
                                          std::string file_name, std::optional<std::uint64_t> listed_size) {
    const auto& account = *source.cloud();
    auto opening = cloud::accounts::open_drive(*access.runtime, account.account_id, account.provider, access.tokens);
    auto drive = co_await std::move(opening);
    // The error from opening the drive is plain text, so it goes through fail and gets no wording
    // by kind, unlike a download error.
    if (!drive) co_return fail(std::move(drive.error()));
    // A listed size of 0 is taken as unknown and dropped, while 500 is passed on as 500. Otherwise
    // an unlisted size would be taken for an expected length of nothing.
    auto downloading = (*drive)->download(cloud::drive::ItemRef::with_id(std::move(remote_id)), std::move(file_name),
                                          listed_size && *listed_size > 0 ? listed_size : std::nullopt, {});
    auto local = co_await std::move(downloading);
    // Keeps the error beside its text, because preview and opening word the same kind of failure
    // differently.
    if (!local) co_return std::unexpected(FetchFailure{local.error().display(), local.error()});
    co_return std::move(*local);
}

// The messages of a failed download for opening.
std::string opening_message(const FetchFailure& failure) {
    // Failures without a cloud error are shown as they are. Of the rest, the kinds with a wording
    // of their own are tested first, and what remains gets the general prefix.
    if (!failure.cloud) return failure.message;
    const auto& error = *failure.cloud;
    if (error.kind == CloudErrorKind::AuthRequired) return "Cloud authentication expired. Please reconnect.";
    if (error.kind == CloudErrorKind::MissingPermission) return error.display();
    // The status counts only together with the Api kind; a 404 means that the listed file has
    // since gone.
    if (error.kind == CloudErrorKind::Api && error.status == 404) return "File no longer exists in cloud storage";
    return "Failed to download cloud file: " + error.display();
}

} // namespace

// Only a missing database is an error here. Without a registry the cloud route still works, and
// the share route reports the lack itself.
std::expected<RemoteAccess, std::string> remote_access(const CommandCall& call) {
    auto db = TRY(call.state<persistence::store::Database>("db"));
    auto registry = call.state<network::registry::ConnectorRegistry>("registry");
    return remote_access(*db, call.runtime(), registry ? *registry : nullptr);
}

// For callers that have no CommandCall. The runtime is kept as a pointer, so it has to outlive the
// returned value and each fetch made with it.
RemoteAccess remote_access(const persistence::store::Database& db, support::Runtime& runtime,
                           std::shared_ptr<network::registry::ConnectorRegistry> registry) {
    return RemoteAccess{.db = db,
                        .runtime = &runtime,
                        .registry = std::move(registry),
                        .read_secret = source::keychain_secret_reader(runtime),
                        .sleep = network::retry::timer_sleeper(),
                        .tokens = {}};
}

asio::awaitable<Fetched> fetch_remote_file(RemoteAccess access, Source source, std::string remote_id,
                                           std::string file_name, std::optional<std::uint64_t> listed_size) {
    // Tests the source before it is moved into the chosen route. A source that is neither a share
    // nor a cloud account falls through to the error at the end.
    if (source.network()) {
        // The share route takes no file name; only the cloud download is given one.
        auto fetching = fetch_from_share(std::move(access), std::move(source), std::move(remote_id), listed_size);
        co_return co_await std::move(fetching);
    }
    if (source.cloud()) {
        auto fetching = fetch_from_cloud(std::move(access), std::move(source), std::move(remote_id),
                                         std::move(file_name), listed_size);
        co_return co_await std::move(fetching);
    }
    co_return fail("File source is not a remote source");
}

// The last part of a path as a file name: "/docs/a.txt" gives "a.txt" and "docs/" gives "docs".
// Only one trailing slash is dropped, so "docs//" leaves an empty name and gives "download".
std::string copy_name_of(std::string_view path) {
    if (!path.empty() && path.back() == '/') path.remove_suffix(1);
    auto slash = path.rfind('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // "." and ".." name directories and not files, so they are replaced, as are an empty name and
    // one that is not valid UTF-8.
    if (name.empty() || name == "." || name == ".." || !support::utf8::is_valid_utf8(name)) return "download";
    return std::string(name);
}

std::expected<Source, std::string> remote_file_source(const persistence::store::Database& db,
                                                      std::optional<std::int64_t> source_id,
                                                      const std::string& remote_id, const std::string& path) {
    auto sources = TRY(persistence::sources::sources_of_remote_file(db, source_id, remote_id, path));
    // Exactly one match is required. With two, picking either could open a different file from the
    // one the user chose.
    if (sources.empty()) return std::unexpected(std::string("Remote file source not found"));
    if (sources.size() > 1) return std::unexpected(std::string("Remote file is in more than one source"));
    return std::move(sources.front());
}

namespace {

// The remote file's source and the size its listing gave (0: none).
std::expected<std::pair<Source, std::uint64_t>, std::string> listed_remote_file(const persistence::store::Database& db,
                                                                                std::optional<std::int64_t> source_id,
                                                                                const std::string& remote_id,
                                                                                const std::string& path) {
    // The size is looked up with the id of the source just found, since source_id may be empty.
    auto source = TRY(remote_file_source(db, source_id, remote_id, path));
    auto size = TRY(persistence::sources::listed_remote_file_size(db, source.id, remote_id, path));
    return std::pair{std::move(source), size};
}

} // namespace

asio::awaitable<std::expected<std::string, std::string>> download_cloud_file(RemoteAccess access,
                                                                             std::optional<std::int64_t> source_id,
                                                                             std::string remote_id, std::string path) {
    // The closure owns copies of its values because it is handed to run_blocking, and because
    // access, remote_id and path are all needed again after the look-up.
    auto lookup = [db = access.db, source_id, remote_id, path] {
        return listed_remote_file(db, source_id, remote_id, path);
    };
    auto finding = access.runtime->run_blocking(std::move(lookup));
    auto listed = co_await std::move(finding);
    if (!listed) co_return std::unexpected(std::move(listed.error()));
    // These names refer into listed, so source must be checked before it is moved into the fetch
    // below.
    auto& [source, size] = *listed;
    if (source.local()) co_return std::unexpected(std::string("File source is not a remote source"));
    // The size goes in as a present value even when it is 0; the cloud route then treats 0 as
    // unknown.
    auto fetching =
        fetch_remote_file(std::move(access), std::move(source), std::move(remote_id), copy_name_of(path), size);
    auto fetched = co_await std::move(fetching);
    // Uses the wording for opening; the preview command words the same FetchFailure in its own
    // way.
    if (!fetched) co_return std::unexpected(opening_message(fetched.error()));
    co_return std::move(*fetched);
}

// An empty path means there is no file to remove, so m_path has to be empty if the file is to
// outlive the object. A failed removal is ignored, as a destructor has no way to answer it.
FetchedCopy::~FetchedCopy() {
    if (!m_path.empty()) (void)platform::sys::remove_file(m_path);
}

} // namespace quillmoor::commands::file
