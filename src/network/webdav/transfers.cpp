// Moving file contents: GET streamed into a new local file, PUT streamed
// from a local file with same-origin redirects followed here. Both stop at
// once when the context's cancellation is requested.

#include <atomic>
#include <cerrno>

#include <fmt/format.h>

#include "http/url.hpp"
#include "network/webdav/connector.hpp"
#include "platform/sys_at.hpp"
#include "platform/sys_process.hpp"
#include "support/log.hpp"

namespace quillmoor::network::webdav {

namespace {

std::shared_ptr<spdlog::logger> transfers_log() { return support::log::get("quillmoor_lib::network::webdav"); }

// Shared by all downloads of this process, so two running at once never draw the same number.
std::atomic<std::uint64_t> g_download_counter{0};

constexpr int MAX_PUT_REDIRECTS = 3;
constexpr int MAX_NAME_ATTEMPTS = 16;

// The name part of a download: ASCII letters, digits, '-', '.' and '_'
// stay, every other character (not byte) becomes one '_'.
std::string sanitised_name(std::string_view remote_path) {
    // Only the last segment counts: "/a/b c.txt" gives "b_c.txt", and a path ending in '/' gives
    // an empty name.
    std::size_t slash = remote_path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? remote_path : remote_path.substr(slash + 1);
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        // The range check matters because isalnum may accept bytes from 0x80 up in some locales.
        if (std::isalnum(c) && c < 0x80)
            out += char(c);
        else if (c == '-' || c == '.' || c == '_')
            out += char(c);
        else if ((c & 0xC0) != 0x80)
            out += '_'; // one per character: continuation bytes add nothing
    }
    return out;
}

} // namespace

// One download's file together with its open directory. fetch_into shares ownership of it, so both
// descriptors stay open during the transfer and a failed file can be removed by `name` within
// `dir`.
struct DownloadFile {
    platform::sys::Fd dir;
    platform::sys::Fd file;
    std::string name;
    std::filesystem::path path;
};

namespace {

using DownloadHandle = std::shared_ptr<DownloadFile>;

std::expected<DownloadHandle, std::string> open_download_dir(const std::filesystem::path& dir) {
    auto opened = platform::sys::open_directory(dir.string(), platform::sys::Follow::Links);
    if (!opened) return std::unexpected(opened.error().message);
    auto made = std::make_shared<DownloadFile>();
    made->dir = std::move(*opened);
    return made;
}

// A new file in `dir` that nobody else made: exclusive creation, no link
// followed; a name taken already (a crashed process with our pid) moves to the next counter.
std::expected<DownloadHandle, std::string> create_temp_download(const std::filesystem::path& dir,
                                                                std::string_view remote) {
    // The directory is opened once and each attempt creates its file relative to that handle.
    auto temp = TRY(open_download_dir(dir));
    for (int attempt = 0; attempt < MAX_NAME_ATTEMPTS; ++attempt) {
        std::uint64_t n = g_download_counter.fetch_add(1);
        // With process id 4711 and a counter at 0, "/a/b c.txt" becomes "webdav-4711-0-b_c.txt".
        // The number changes on every attempt, which is what makes a retry useful.
        temp->name = fmt::format("webdav-{}-{}-{}", platform::sys::current_pid(), n, sanitised_name(remote));
        auto file = platform::sys::create_file_exclusive_at(temp->dir.get(), temp->name, 0600);
        if (file) {
            temp->file = std::move(*file);
            temp->path = dir / temp->name;
            return temp;
        }
        // Only a taken name is worth another try; any other error would come back each time and is
        // returned at once.
        if (file.error().errno_code != EEXIST) return std::unexpected(file.error().message);
    }
    return std::unexpected(std::string("no free temporary name"));
}

// The new file at exactly `path`, made the same way.
std::expected<DownloadHandle, std::string> create_download_at(const std::filesystem::path& path) {
    // A bare file name has an empty parent path, which stands for the current directory.
    auto made = TRY(open_download_dir(path.parent_path().empty() ? "." : path.parent_path()));
    made->name = path.filename().string();
    // The caller chose the name, so there is no retry: a file already there is an error and stays
    // untouched.
    auto file = platform::sys::create_file_exclusive_at(made->dir.get(), made->name, 0600);
    if (!file) return std::unexpected(file.error().message);
    made->file = std::move(*file);
    made->path = path;
    return made;
}

} // namespace

asio::awaitable<Result<std::filesystem::path>>
WebDavConnector::download_to_temp(ConnectionContext ctx, std::string remote_path, std::filesystem::path local_dir) {
    CO_TRY_ASSIGN(auto session, open_session(ctx));
    // The URL is built before the file is created, so a refused path leaves nothing on disk.
    CO_TRY_ASSIGN(auto target, path::build_url(session.endpoint.base, remote_path, false));
    auto create = [local_dir, remote_path] { return create_temp_download(local_dir, remote_path); };
    auto created = co_await run_blocking(std::move(create));
    if (!created) co_return std::unexpected(NetworkError::other("Writing temp file: " + created.error()));
    // Copied now because `created` is moved into fetch_into below.
    std::filesystem::path file_path = (*created)->path;
    auto fetching = fetch_into(std::move(session), target.serialize(), ctx.cancel, std::move(*created));
    CO_TRY_VOID(co_await std::move(fetching));
    co_return file_path;
}

// Differs from download_to_temp in that the caller names the file; if it already exists, the call
// fails before the GET is sent.
asio::awaitable<Result<void>> WebDavConnector::download_to_file(ConnectionContext ctx, std::string remote_path,
                                                                std::filesystem::path file) {
    CO_TRY_ASSIGN(auto session, open_session(ctx));
    CO_TRY_ASSIGN(auto target, path::build_url(session.endpoint.base, remote_path, false));
    auto create = [file] { return create_download_at(file); };
    auto created = co_await run_blocking(std::move(create));
    if (!created) co_return std::unexpected(NetworkError::other("Writing download file: " + created.error()));
    auto fetching = fetch_into(std::move(session), target.serialize(), ctx.cancel, std::move(*created));
    co_return co_await std::move(fetching);
}

// Takes over a freshly created file and either fills it or removes it. The caller sees the
// transfer's own error even when the removal fails too.
asio::awaitable<Result<void>> WebDavConnector::fetch_into(Session session, std::string url, std::stop_token cancel,
                                                          std::shared_ptr<DownloadFile> temp) {
    http::Request request;
    request.url = std::move(url);
    // The sink gets the bare descriptor, so `temp` has to stay alive until send() has finished.
    request.target = http::FileSink{temp->file.get(), temp->path.parent_path().string()};
    request.cancel = std::move(cancel);
    auto answer = co_await send(session, std::move(request));
    // Starts out as success; a transport error or an answer that is not ok() replaces it.
    Result<void> outcome;
    if (!answer)
        outcome = std::unexpected(answer.error());
    else if (!answer->ok())
        outcome = std::unexpected(map_answer(*answer, "GET"));
    // No fsync: the file is a scratch copy that its caller places or reads,
    // and whoever makes it durable somewhere syncs there. Syncing every
    // download cost half a second per GiB.
    if (outcome) co_return outcome;

    // Nothing of a failed download stays behind.
    auto remove = [temp]() -> std::expected<void, std::string> {
        // The descriptor is given up before the name is removed.
        temp->file = platform::sys::Fd();
        auto removed = platform::sys::remove_file_at(temp->dir.get(), temp->name);
        if (!removed) return std::unexpected(removed.error().message);
        return {};
    };
    auto removed = co_await run_blocking(std::move(remove));
    // A failed removal is only logged, so that it does not hide why the download failed.
    if (!removed)
        transfers_log()->warn("webdav: could not remove the partial download {}: {}", temp->path.string(),
                              removed.error());
    co_return outcome;
}

namespace {

struct LocalFile {
    platform::sys::Fd fd;
    std::uint64_t length = 0;
};

std::expected<LocalFile, std::string> open_local(const std::filesystem::path& path) {
    auto fd = platform::sys::open_for_reading(path.string());
    if (!fd) return std::unexpected(fd.error().message);
    // The length is read from the open descriptor, so it belongs to the same file the upload reads
    // even if the path is replaced meanwhile.
    auto st = platform::sys::stat_fd(fd->get());
    if (!st) return std::unexpected(st.error().message);
    return LocalFile{std::move(*fd), static_cast<std::uint64_t>(st->st_size)};
}

// Accepts tabs and printable ASCII only. A Location with a raw non-ASCII byte or a control
// character is not followed.
bool usable_location(std::string_view value) {
    for (unsigned char c : value)
        if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
    return true;
}

} // namespace

// Sends the file again for each accepted redirect, then describes the result from local facts,
// without asking the server for the new item.
asio::awaitable<Result<RemoteEntry>> WebDavConnector::upload(ConnectionContext ctx, std::filesystem::path local_path,
                                                             std::string remote_path) {
    CO_TRY_ASSIGN(auto session, open_session(ctx));
    CO_TRY_ASSIGN(auto current, path::build_url(session.endpoint.base, remote_path, false));
    // Still empty after the loop only if every answer was a redirect that could be followed.
    std::optional<http::Response> final_answer;
    // One first request and up to three redirected ones make four sends; a fourth redirect ends
    // the loop without a final answer.
    for (int attempt = 0; attempt <= MAX_PUT_REDIRECTS && !final_answer; ++attempt) {
        // Each attempt opens the file anew, so a redirected PUT has its own descriptor and a
        // current length.
        auto open = [local_path] { return open_local(local_path); };
        auto local = co_await run_blocking(std::move(open));
        if (!local) co_return std::unexpected(NetworkError::other("Reading local file: " + local.error()));
        http::Request request;
        request.method = "PUT";
        request.url = current.serialize();
        // The body refers to the descriptor by number, so `local` must live until send() returns;
        // it does, to the end of this pass.
        request.body = http::FileBody{local->fd.get(), 0, local->length};
        request.cancel = ctx.cancel;
        // Every 3xx comes back here, so that only same-origin hops are sent again.
        request.redirects = http::RedirectPolicy::None;
        CO_TRY_ASSIGN(auto answer, co_await send(session, std::move(request)));
        if (answer.status < 300 || answer.status > 399) {
            final_answer = std::move(answer);
            break;
        }
        auto location = answer.header("Location");
        std::optional<url::Url> next;
        // A relative Location is resolved against the URL just requested, which after a first hop
        // is no longer the one built from `remote_path`.
        if (location && usable_location(*location)) next = url::resolve(current, std::string(*location));
        if (!next) {
            final_answer = std::move(answer);
            break;
        }
        // The redirect itself becomes the final answer here, so the file's contents are not sent
        // to another origin or over another scheme.
        if (!next->same_origin(current) || next->scheme != current.scheme) {
            transfers_log()->warn("webdav: PUT {} redirected off-origin to {}; not following",
                                  http::loggable_url(current.serialize()), http::loggable_url(next->serialize()));
            final_answer = std::move(answer);
            break;
        }
        transfers_log()->info("webdav: PUT {} redirected to {}", http::loggable_url(current.serialize()),
                              http::loggable_url(next->serialize()));
        current = *std::move(next);
    }
    if (!final_answer)
        co_return std::unexpected(
            NetworkError::other(fmt::format("PUT redirected more than {} times", MAX_PUT_REDIRECTS)));
    // A 3xx kept as the final answer comes through here as well.
    if (!final_answer->ok()) co_return std::unexpected(map_answer(*final_answer, "PUT"));
    // Opened again because each pass's handle ended with the loop. The size in the entry is
    // therefore the local file's length after the PUT.
    auto reopen = [local_path] { return open_local(local_path); };
    auto local = co_await run_blocking(std::move(reopen));
    if (!local) co_return std::unexpected(NetworkError::other("Reading local file: " + local.error()));
    RemoteEntry entry;
    // The path is the one the caller asked for, even if redirects led the PUT to another URL. Only
    // path, name and size are filled in.
    entry.path = remote_path;
    std::size_t slash = remote_path.rfind('/');
    entry.name = slash == std::string::npos ? remote_path : remote_path.substr(slash + 1);
    entry.size = local->length;
    co_return entry;
}

} // namespace quillmoor::network::webdav
