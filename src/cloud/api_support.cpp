/*
 * Supports the cloud clients around their HTTP exchanges: it turns headers, statuses and transport
 * failures into values and CloudErrors, decides where a bearer token may be sent, and streams
 * downloads to disk. A download first creates its file, then lets a sink write the chunks while
 * the request runs, and afterwards picks one failure from what the sink recorded and what the
 * client answered. The file is kept only for a successful answer of the right size; otherwise it
 * is closed and removed.
 */
#include "cloud/api_support.hpp"

#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include "cloud/endpoints.hpp"
#include "http/url.hpp"
#include "platform/private_temp.hpp"
#include "platform/sys.hpp"
#include "platform/sys_at.hpp"
#include "platform/sys_random.hpp"
#include "support/log.hpp"
#include "support/utf8.hpp"

namespace quillmoor::cloud::api {

using types::CloudError;

http::Client build_client(std::chrono::milliseconds connect_timeout) {
    http::ClientOptions options;
    options.connect_timeout = connect_timeout;
    auto client = http::Client::create(std::move(options));
    if (!client) {
        std::fprintf(stderr, "Failed to build HTTP client\n");
        // Callers get a client by value with no error to check, so a failure has to end the
        // process here.
        std::abort();
    }
    return *std::move(client);
}

std::optional<std::uint64_t> retry_after_seconds(std::optional<std::string_view> value) {
    if (!value) return std::nullopt;
    std::string_view text = *value;
    for (char c : text)
        if (c != '\t' && (c < ' ' || c > '~')) return std::nullopt;
    // One plus sign is dropped, so "+120" gives 120, while "++5", "-5" and " 5" fail at the digit
    // check below. A lone "+" leaves nothing and gives none.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t seconds = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        unsigned digit = static_cast<unsigned>(c - '0');
        // Tested before multiplying, since unsigned overflow would wrap silently: after
        // 1844674407370955161 a digit 5 still fits and gives the 64-bit maximum, while a 6 is
        // refused.
        if (seconds > (UINT64_MAX - digit) / 10) return std::nullopt;
        seconds = seconds * 10 + digit;
    }
    return seconds;
}

std::string body_text(const http::Response& response) { return support::utf8::lossy_utf8(response.body); }

namespace {

constexpr std::size_t MESSAGE_LIMIT = 200;
constexpr std::size_t LOGGED_BODY_LIMIT = 2000;

const char* reason_phrase(long status) {
    switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 423: return "Locked";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 507: return "Insufficient Storage";
    default: return nullptr;
    }
}

// The first line of a text, trimmed and cut at a character boundary.
std::string first_line(std::string_view text, std::size_t limit) {
    // Trimming comes before the search for a line end, so leading blank lines don't yield an empty
    // result.
    text = support::utf8::trim_white_space(text);
    text = text.substr(0, text.find_first_of("\r\n"));
    if (text.size() <= limit) return std::string(support::utf8::trim_white_space(text));
    // The limit counts bytes and the ellipsis comes on top of it. With a limit of 200 and a
    // two-byte character at offsets 199 and 200, the cut falls back to 199.
    std::size_t cut = support::utf8::floor_char_boundary(text, limit);
    return std::string(support::utf8::trim_white_space(text.substr(0, cut))) + "…";
}

} // namespace

std::string status_in_words(long status) {
    if (const char* phrase = reason_phrase(status)) return phrase;
    // Reached only for statuses without a phrase of their own: 418 is worded as a refusal, 599 as
    // a service failure, and 302 or 0 ends at the last line.
    if (status >= 400 && status < 500) return "The request was refused";
    if (status >= 500 && status < 600) return "The service failed to answer";
    return "Unexpected answer";
}

std::string provider_message(long status, std::optional<std::string_view> summary) {
    // A summary that is empty or only white space gives an empty line and falls back to the
    // status, just like a missing one.
    std::string line = summary ? first_line(support::utf8::lossy_utf8(*summary), MESSAGE_LIMIT) : std::string();
    return line.empty() ? status_in_words(status) : line;
}

void log_error_body(const char* logger, std::string_view provider, const http::Response& response) {
    std::string body = body_text(response);
    if (body.size() > LOGGED_BODY_LIMIT)
        body = body.substr(0, support::utf8::floor_char_boundary(body, LOGGED_BODY_LIMIT)) + "…";
    support::log::get(logger)->warn("{} answered {}: {}", provider, response.status, body);
}

bool token_may_go_to(std::string_view url, std::string_view base) {
    auto target = http::parse_url(url);
    auto home = http::parse_url(base);
    // An address that does not parse, on either side, counts as not allowed, and so does one
    // carrying user information, even on the right origin.
    if (!target || !home || target->has_user_info) return false;
    // The test mode lifts only the https rule; the origin must match there too.
    if (!endpoints::test_mode() && target->scheme != "https") return false;
    return target->same_origin(*home);
}

CloudError foreign_link(std::string_view url) {
    return CloudError::api(0, fmt::format("Refused to send the account's token to {}", http::loggable_url(url)));
}

http::Header bearer(const std::string& access_token) { return {"Authorization", "Bearer " + access_token}; }

// An answer over the size limit is no passing failure: retried, it comes
// back as large.
CloudError network_error(const http::TransportError& error) {
    if (error.is_size_limit()) return CloudError::api(0, error.display());
    return CloudError::network(error.display());
}

namespace {

// 12 random hex digits keep two downloads of one name apart and make the
// name unguessable; the caller's name follows so that its extension still
// picks the application that opens it.
types::Result<std::string> unique_name(std::string_view name) {
    std::array<std::byte, 6> random{};
    if (auto filled = platform::sys::fill_random(random); !filled)
        return std::unexpected(CloudError::api(0, "Failed to write temp file: " + filled.error().message));
    std::string out = "quillmoor_cloud_";
    for (std::byte b : random) out += fmt::format("{:02x}", static_cast<unsigned>(b));
    out += '_';
    std::string safe(name);
    for (char& c : safe)
        if (c == '/' || c == '\0') c = '_';
    // NAME_MAX is 255 bytes; keep the name's tail, where its extension is.
    constexpr std::size_t room = 255 - 29;
    if (safe.size() > room) {
        // The 29 bytes are 16 for "quillmoor_cloud_", 12 hex digits and one underscore, which
        // leaves 226. A 300-byte name loses its first 74 bytes, and a few more when the cut lies
        // inside a UTF-8 character, since the loop moves past continuation bytes to the next
        // character's start.
        std::size_t cut = safe.size() - room;
        while (cut < safe.size() && (static_cast<unsigned char>(safe[cut]) & 0xC0) == 0x80) ++cut;
        safe = safe.substr(cut);
    }
    return out + safe;
}

// Owns the new file and the folder it lies in. The folder stays open so that a failed download can
// be removed by name relative to it; path is what the caller gets back.
struct OpenedFile {
    platform::sys::Fd dir;
    platform::sys::Fd file;
    std::string name;
    std::string path;
};

// The file at exactly the place's path; its folder may be reached through a link.
types::Result<OpenedFile> create_file_at(const std::string& path) {
    auto write_failed = [](const std::string& cause) {
        return CloudError::api(0, "Failed to write the download: " + cause);
    };
    std::filesystem::path where(path);
    auto dir = platform::sys::open_directory(where.has_parent_path() ? where.parent_path().string() : ".",
                                             platform::sys::Follow::Links);
    if (!dir) return std::unexpected(write_failed(dir.error().message));
    std::string name = where.filename().string();
    auto file = platform::sys::create_file_exclusive_at(dir->get(), name, 0600);
    if (!file) return std::unexpected(write_failed(file.error().message));
    return OpenedFile{std::move(*dir), std::move(*file), std::move(name), path};
}

types::Result<OpenedFile> create_download_file(const DownloadPlace& place) {
    if (place.exact) return create_file_at(place.text);
    std::string_view name = place.text;
    auto write_failed = [](const std::string& cause) {
        return CloudError::api(0, "Failed to write temp file: " + cause);
    };
    auto temp = platform::private_temp_dir();
    if (!temp) return std::unexpected(write_failed(temp.error().message));
    // From here on the file is created and removed relative to this descriptor; the path text only
    // serves as the result.
    auto dir = platform::sys::open_directory(temp->string(), platform::sys::Follow::NoLinks);
    if (!dir) return std::unexpected(write_failed(dir.error().message));
    auto file_name = TRY(unique_name(name));
    auto file = platform::sys::create_file_exclusive_at(dir->get(), file_name, 0600);
    if (!file) return std::unexpected(write_failed(file.error().message));
    // Has to be built before the return below, which moves file_name away.
    std::string path = (*temp / file_name).string();
    return OpenedFile{std::move(*dir), std::move(*file), std::move(file_name), std::move(path)};
}

// What the sink saw, read once the transfer is over.
struct SinkState {
    // Borrowed from OpenedFile, which must stay open while the sink can still run.
    int fd = -1;
    bool body_started = false;
    std::uint64_t written = 0;
    std::optional<std::string> write_error;
};

std::optional<std::uint64_t> content_length(const http::Response& answer) {
    auto header = answer.header("Content-Length");
    if (!header) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(header->data(), header->data() + header->size(), value);
    // The whole value has to be one decimal number: "512" gives 512, while "512 ", "-1" or a
    // number past 64 bits gives none, and the Content-Length check is then skipped.
    if (ec != std::errc() || end != header->data() + header->size()) return std::nullopt;
    return value;
}

// A body of another size than the answer declares, or than the listing
// gave when the answer declares none: never the file, whatever its status.
std::optional<CloudError> size_mismatch(const http::Response& answer, std::uint64_t received,
                                        const DownloadSize& size) {
    auto differs = [received](std::string_view by, std::uint64_t expected) {
        return CloudError::api(0, fmt::format("The download gave {} bytes where {} {}; nothing was saved. "
                                              "Sync the source and try again.",
                                              received, by, expected));
    };
    if (auto length = content_length(answer); length && *length != received)
        return differs("its Content-Length announced", *length);
    // When the answer declares a size the listing is ignored: 512 bytes received and declared pass
    // even if the listing says 2048. Without a declaration the same 2048 makes the download fail,
    // and a listed 0 checks nothing.
    auto declared = size.declared ? size.declared(answer) : std::nullopt;
    if (declared && *declared != received)
        return differs(fmt::format("{} declares the file as", size.provider), *declared);
    if (!declared && size.listed && *size.listed > 0 && *size.listed != received)
        return differs("the listing gives the file", *size.listed);
    return std::nullopt;
}

} // namespace

asio::awaitable<types::Result<std::string>> download_to_private_temp(const http::Client& client, http::Request request,
                                                                     DownloadPlace name, ErrorMapping on_error,
                                                                     DownloadSize size) {
    auto opened = create_download_file(name);
    if (!opened) co_return std::unexpected(opened.error());
    // Shared because the sink moves away with the request while the code after the transfer still
    // reads the record.
    auto state = std::make_shared<SinkState>();
    state->fd = opened->file.get();
    request.target = http::ChunkSink([state](std::string_view chunk) {
        state->body_started = true;
        auto written =
            platform::sys::write_all(state->fd, reinterpret_cast<const std::byte*>(chunk.data()), chunk.size());
        if (!written) state->write_error = written.error().message;
        state->written += chunk.size();
        return written.has_value();
    });
    auto answer = co_await client.send(std::move(request));
    // The order of these cases matters. A failed write comes first because it can make the
    // transfer fail as well, and the disk's message is the real cause. A timeout is named as such
    // even after the body began, and the size is compared only for a successful answer, so an
    // error page goes to on_error.
    std::optional<CloudError> failure;
    if (state->write_error)
        failure = CloudError::api(0, "Failed to write temp file: " + *state->write_error);
    else if (!answer && answer.error().failure == http::FailureClass::Timeout)
        failure = CloudError::network("Request timed out");
    else if (!answer && state->body_started)
        failure = CloudError::network("Failed to read response body: " + answer.error().display());
    else if (!answer)
        failure = network_error(answer.error());
    else if (!answer->ok())
        failure = on_error(*answer);
    else
        failure = size_mismatch(*answer, state->written, size);
    if (failure) {
        // Assigning an empty Fd closes the file before it is removed. The result of the removal is
        // dropped so that the first failure is the one reported.
        opened->file = platform::sys::Fd();
        (void)platform::sys::remove_file_at(opened->dir.get(), opened->name);
        co_return std::unexpected(std::move(*failure));
    }
    co_return opened->path;
}

std::string encode_component(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Bytes are taken as unsigned so that those from 0x80 up format as two hex digits: "é" gives
    // %C3%A9. A slash becomes %2F and a percent sign %25, so pass one raw component, not a whole
    // path or text that is already encoded.
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~')
            out += static_cast<char>(c);
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

} // namespace quillmoor::cloud::api
