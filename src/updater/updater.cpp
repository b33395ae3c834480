/*
 * Asks an update endpoint for a newer release, fetches its package and checks the package's
 * signature. The manifest that check returns and the bytes that download returns both go into
 * verify_package, which has to succeed before the bytes are used. Each coroutine builds its own
 * HTTP client from the settings, so nothing is kept here between calls. The client follows
 * redirects, so the address that finally answered is tested with allowed_url before a body is
 * accepted. Failures come back as text inside std::expected.
 */
#include "updater/updater.hpp"

#include <memory>

#include <fmt/format.h>

#include "http/url.hpp"
#include "updater/log.hpp"
#include "updater/minisign.hpp"
#include "updater/platform_names.hpp"
#include "updater/version.hpp"

namespace quillmoor::updater {

namespace {

// Keeps the unreserved URL characters and writes every other byte as % and two uppercase hex
// digits: "1.9.0+7" becomes "1.9.0%2B7", so the plus of build metadata cannot be read as a space
// in a query.
std::string percent_encoded(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
                     c == '.' || c == '_' || c == '~';
        out += plain ? std::string(1, static_cast<char>(c)) : fmt::format("%{:02X}", c);
    }
    return out;
}

// Each search resumes after the text just written, so a value that itself contains `from` is not
// expanded again and the loop ends. `from` must not be empty, since an empty pattern matches at
// every position.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::expected<http::Client, std::string> client_for(const UpdaterSettings& settings) {
    http::ClientOptions options;
    options.user_agent = std::string("quillmoor-updater/") + settings.current_version;
    options.connect_timeout = settings.connect_timeout;
    options.read_timeout = settings.read_timeout;
    options.tls = settings.tls;
    // With redirects followed inside the client, callers see only the last address, in the
    // answer's url, and have to test that one themselves.
    options.redirects = http::RedirectPolicy::Follow;
    auto client = http::Client::create(std::move(options));
    if (!client) return std::unexpected(client.error().display());
    return *client;
}

// Empty for a status that is not listed; status_text then prints the number alone, so 404 gives
// "404 Not Found" but 418 gives "418".
const char* reason_phrase(long status) {
    switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 410: return "Gone";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
    }
}

std::string status_text(long status) {
    std::string reason = reason_phrase(status);
    return reason.empty() ? std::to_string(status) : fmt::format("{} {}", status, reason);
}

std::string not_https(std::string_view url) {
    return fmt::format("the update download URL {} does not use the `https` protocol", http::loggable_url(url));
}

// The signed version must be the offered one in every part, so an old
// signed package cannot be offered as a new release.
std::expected<void, std::string> same_version(const minisign::Signature& signature, const UpdateManifest& release) {
    const std::string offered = release.version.text();
    std::string signed_for = minisign::signed_version(signature);
    if (signed_for.empty())
        return std::unexpected(fmt::format(
            "The update's signature names no version, so it cannot be matched to the announced version {}.", offered));
    // A signed text that parses is compared field by field, build metadata included, so 1.8.2+1
    // does not match 1.8.2 although compare_versions ranks them equal. One that does not parse is
    // compared as plain text.
    auto parsed = parse_version(signed_for);
    bool equal = parsed ? *parsed == release.version : signed_for == offered;
    if (equal) return {};
    return std::unexpected(
        fmt::format("The update was signed for version {} but the update endpoint announced version {}. The endpoint "
                    "response may have been tampered with to force installing a different release.",
                    signed_for, offered));
}

} // namespace

std::expected<void, std::string> check_settings(const UpdaterSettings& settings) {
    if (settings.endpoint.empty()) return std::unexpected(std::string("Updater does not have any endpoints set."));
    // The filled-in address is tested, not the template, so a placeholder in any part of it is
    // judged as it will be requested.
    if (!allowed_url(settings, request_url(settings)))
        return std::unexpected(std::string("The update endpoint must use the `https` protocol"));
    return {};
}

std::string request_url(const UpdaterSettings& settings) {
    std::string url = settings.endpoint;
    const std::string version = percent_encoded(settings.current_version);
    // Each placeholder is accepted with plain braces and with braces percent-encoded in uppercase.
    // At version 1.8.2+1, "?v={{current_version}}" becomes "?v=1.8.2%2B1"; the build constants go
    // in unencoded. The first element names std::tuple so that the braced ones after it take its
    // type.
    for (auto [encoded, plain, value] : {std::tuple{"%7B%7Bcurrent_version%7D%7D", "{{current_version}}", version},
                                         {"%7B%7Btarget%7D%7D", "{{target}}", std::string(TARGET)},
                                         {"%7B%7Barch%7D%7D", "{{arch}}", std::string(ARCH)},
                                         {"%7B%7Bbundle_type%7D%7D", "{{bundle_type}}", std::string(BUNDLE_TYPE)}}) {
        replace_all(url, encoded, value);
        replace_all(url, plain, value);
    }
    return url;
}

bool allowed_url(const UpdaterSettings& settings, std::string_view url) {
    auto parts = http::parse_url(url);
    // User info is refused before the scheme is looked at, so a user name in front of the host
    // fails even under https.
    if (!parts || parts->has_user_info) return false;
    if (parts->scheme == "https") return true;
    // The host is compared as text, so another name for the same machine, such as localhost, does
    // not pass.
    return settings.allow_loopback_http && parts->scheme == "http" && parts->host == "127.0.0.1";
}

// The settings are taken by value because the coroutine can be suspended after the caller's own
// object is gone; a reference could dangle across co_await.
asio::awaitable<std::expected<std::optional<UpdateManifest>, std::string>> check(UpdaterSettings settings) {
    auto client = client_for(settings);
    if (!client) co_return std::unexpected(client.error());
    const std::string url = request_url(settings);
    if (!http::parse_url(url)) co_return std::unexpected(std::string("the update endpoint is not a valid URL"));
    http::Request request;
    request.url = url;
    request.headers = {{"Accept", "application/json"}};
    request.target = http::CollectBody{settings.max_manifest_bytes};
    request.expected_pin = settings.pin;
    auto answer = co_await client->send(std::move(request));
    if (!answer) co_return std::unexpected(answer.error().display());
    // 204 means that there is no update and brings no body to parse, so it ends the check as a
    // success before the tests below.
    if (answer->status == 204) co_return std::nullopt;
    if (!answer->ok() || !allowed_url(settings, answer->url))
        co_return std::unexpected(std::string("Could not fetch a valid release JSON from the remote"));
    auto manifest = parse_manifest(answer->body);
    if (!manifest) co_return std::unexpected(manifest.error());
    auto current = parse_version(settings.current_version);
    // An offer equal to or below the running version counts as no update: at 1.8.2, both 1.8.1 and
    // 1.8.2+1 give nothing. If the running version does not parse, there is nothing to compare
    // with and the offer is returned.
    if (current && compare_versions(manifest->version, *current) <= 0) co_return std::nullopt;
    co_return std::move(*manifest);
}

asio::awaitable<std::expected<std::string, std::string>> download(UpdaterSettings settings, std::string url,
                                                                  ChunkProgress progress) {
    // Tested before any connection is made, and again on the final address once the transfer is
    // over.
    if (!allowed_url(settings, url)) co_return std::unexpected(not_https(url));
    auto client = client_for(settings);
    if (!client) co_return std::unexpected(client.error());
    // The sink and the progress callback both run on the transfer thread.
    struct Received {
        std::string bytes;
        std::optional<std::uint64_t> total;
        bool too_large = false;
    };
    // Both callbacks hold a copy of this pointer, so the buffer stays alive for as long as either
    // of them exists.
    auto received = std::make_shared<Received>();
    const std::size_t cap = settings.max_package_bytes;
    http::Request request;
    request.url = url;
    request.headers = {{"Accept", "application/octet-stream"}};
    // The signature is checked over these exact bytes, so the client is told not to decode them.
    request.decode_content = false;
    request.expected_pin = settings.pin;
    request.progress = [received](const http::Progress& p) {
        // Taken once, from the first report above zero; until then the total stays unset rather
        // than 0.
        if (!received->total && p.download_total > 0) received->total = p.download_total;
    };
    request.target = http::ChunkSink([received, cap, progress](std::string_view piece) {
        // Tested before the append, so the buffer never grows past the cap: with a cap of 100 and
        // 90 bytes held, a piece of 10 fits and one of 11 is refused. An announced total above the
        // cap is refused without waiting for the bytes to add up.
        if (received->bytes.size() + piece.size() > cap || (received->total && *received->total > cap)) {
            received->too_large = true;
            return false;
        }
        received->bytes.append(piece);
        // Called after the append, so the count includes the piece just stored.
        if (progress) progress(received->bytes.size(), received->total);
        return true;
    });
    auto answer = co_await client->send(std::move(request));
    // Looked at before the answer, so a refusal by the sink is reported as the size limit and not
    // as whatever send makes of the sink's false.
    if (received->too_large)
        co_return std::unexpected(fmt::format("the update package is larger than the limit of {} bytes", cap));
    if (!answer) co_return std::unexpected(answer.error().display());
    if (!allowed_url(settings, answer->url)) co_return std::unexpected(not_https(answer->url));
    if (!answer->ok())
        co_return std::unexpected(fmt::format("Download request failed with status: {}", status_text(answer->status)));
    // Logged before the move below, after which the string's size can no longer be relied on.
    logger()->info("Downloaded {} bytes of the update", received->bytes.size());
    co_return std::move(received->bytes);
}

std::expected<void, std::string> verify_package(const UpdaterSettings& settings, const UpdateManifest& release,
                                                std::string_view package) {
    auto key = minisign::parse_public_key(settings.pubkey);
    if (!key) return std::unexpected(key.error());
    auto signature = minisign::parse_signature(release.signature);
    if (!signature) return std::unexpected(signature.error());
    if (auto verified = minisign::verify(*key, *signature, package); !verified) return verified;
    // Compared last, because the version named in the signature proves nothing until the signature
    // itself has been verified.
    return same_version(*signature, release);
}

} // namespace quillmoor::updater
