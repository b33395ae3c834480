#include "cloud/oauth/callback_listener.hpp"

#include <map>
#include <thread>

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>
#include <fmt/format.h>

#include "support/utf8.hpp"

namespace quillmoor::cloud::oauth {

using types::CloudError;
using types::CloudErrorKind;
using namespace std::chrono_literals;

struct CallbackListener::State {
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor{io};
};

CallbackListener::CallbackListener(std::unique_ptr<State> state) : m_state(std::move(state)) {}
CallbackListener::CallbackListener() = default;
CallbackListener::~CallbackListener() = default;
CallbackListener::CallbackListener(CallbackListener&&) noexcept = default;
CallbackListener& CallbackListener::operator=(CallbackListener&&) noexcept = default;

namespace {

constexpr auto POLL_PAUSE = 100ms;
constexpr auto READ_TIMEOUT = 5s;
constexpr std::size_t READ_BUFFER = 8 * 1024;
// A request line longer than this is no callback; the connection is dropped.
constexpr std::size_t LONGEST_LINE = 1024 * 1024;

constexpr std::string_view FONT = "-apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, sans-serif";

std::string html_escape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string success_page() {
    return fmt::format(
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Quillmoor - Authentication Successful</title>"
        "<style>body{{font-family:{};margin:0;height:100vh;display:flex;align-items:center;justify-content:center;"
        "background:linear-gradient(135deg,#667eea 0%,#764ba2 100%);color:white}}"
        ".container{{text-align:center;padding:2rem;background:rgba(255,255,255,0.1);border-radius:1rem;"
        "backdrop-filter:blur(10px)}}h1{{margin-bottom:0.5rem}}p{{opacity:0.9}}</style></head>"
        "<body><div class=\"container\"><h1>Authentication Successful</h1>"
        "<p>You can close this window and return to Quillmoor.</p></div></body></html>\n",
        FONT);
}

std::string error_page(std::string_view message) {
    return fmt::format(
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Quillmoor - Authentication Error</title>"
        "<style>body{{font-family:{};margin:0;height:100vh;display:flex;align-items:center;justify-content:center;"
        "background:#f44336;color:white}}.container{{text-align:center;padding:2rem}}</style></head>"
        "<body><div class=\"container\"><h1>Authentication Error</h1><p>{}</p></div></body></html>\n",
        FONT, html_escape(message));
}

std::string response(std::string_view status, const std::string& body) {
    return fmt::format("HTTP/1.1 {}\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\n"
                       "Connection: close\r\n\r\n{}",
                       status, body.size(), body);
}

types::Result<std::unique_ptr<CallbackListener::State>> bind_once(unsigned short port) {
    auto state = std::make_unique<CallbackListener::State>();
    auto& acceptor = state->acceptor;
    std::error_code ec;
    auto fail = [&](std::string_view what) {
        std::error_code ignored;
        acceptor.close(ignored);
        return std::unexpected(CloudError::token_exchange_failed(fmt::format("{}: {}", what, ec.message())));
    };
    acceptor.open(asio::ip::tcp::v4(), ec);
    if (ec) return fail("Failed to create socket");
    acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (ec) return fail("Failed to set SO_REUSEADDR");
    acceptor.bind({asio::ip::make_address_v4("127.0.0.1"), port}, ec);
    if (ec) return fail("Failed to bind callback server");
    acceptor.listen(1, ec);
    if (ec) return fail("Failed to listen");
    return state;
}

// The bytes up to and including the first line feed, or to the end of the
// stream; none when the read fails or the peer is silent for 5 s.
std::optional<std::string> read_request_line(asio::ip::tcp::socket& socket) {
    std::error_code ec;
    socket.non_blocking(true, ec);
    if (ec) return std::nullopt;
    std::string line;
    char buffer[READ_BUFFER];
    auto quiet_since = std::chrono::steady_clock::now();
    while (line.find('\n') == std::string::npos) {
        std::size_t n = socket.read_some(asio::buffer(buffer), ec);
        if (ec == asio::error::would_block || ec == asio::error::try_again || ec == asio::error::interrupted) {
            if (std::chrono::steady_clock::now() - quiet_since > READ_TIMEOUT) return std::nullopt;
            std::this_thread::sleep_for(5ms);
            continue;
        }
        if (ec == asio::error::eof) break;
        if (ec) return std::nullopt;
        line.append(buffer, n);
        if (line.size() > LONGEST_LINE) return std::nullopt;
        quiet_since = std::chrono::steady_clock::now();
    }
    if (auto end = line.find('\n'); end != std::string::npos) line.resize(end + 1);
    return line;
}

void answer(asio::ip::tcp::socket& socket, const std::string& text) {
    std::error_code ec;
    socket.non_blocking(false, ec);
    asio::write(socket, asio::buffer(text), ec);
    socket.shutdown(asio::socket_base::shutdown_both, ec);
    socket.close(ec);
}

std::optional<CloudError> cancellation_of(const OAuthFlow& flow) {
    if (!flow.cancel_token.is_cancelled()) return std::nullopt;
    return CloudError::of(flow.abandoned->load() ? CloudErrorKind::AuthorizationAbandoned
                                                 : CloudErrorKind::AuthorizationSuperseded);
}

} // namespace

types::Result<CallbackListener> bind_callback_server_with_retry(unsigned short port) {
    std::optional<CloudError> last;
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(POLL_PAUSE);
        auto bound = bind_once(port);
        if (bound) return CallbackListener(std::move(*bound));
        last = bound.error();
    }
    return std::unexpected(*last);
}

types::Result<CallbackCode> wait_for_callback(const CallbackListener& listener, std::chrono::milliseconds deadline,
                                              const OAuthFlow& flow) {
    auto& state = listener.state();
    std::error_code ec;
    state.acceptor.non_blocking(true, ec);
    if (ec) return std::unexpected(CloudError::token_exchange_failed("Server config error: " + ec.message()));
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (auto cancelled = cancellation_of(flow)) return std::unexpected(*cancelled);
        if (std::chrono::steady_clock::now() - start > deadline)
            return std::unexpected(CloudError::of(CloudErrorKind::AuthorizationIncomplete));
        asio::ip::tcp::socket socket(state.io);
        state.acceptor.accept(socket, ec);
        if (ec) {
            std::this_thread::sleep_for(POLL_PAUSE);
            continue;
        }
        auto line = read_request_line(socket);
        if (!line || !support::utf8::is_valid_utf8(*line)) continue; // dropped without an answer
        auto outcome = classify_request_line(*line);
        if (std::holds_alternative<InvalidCallback>(outcome)) {
            answer(socket, error_response("Invalid callback request"));
            continue;
        }
        if (auto* code = std::get_if<CallbackCode>(&outcome)) {
            answer(socket, success_response());
            return *code;
        }
        auto& error = std::get<CloudError>(outcome);
        answer(socket, error_response(error.kind == CloudErrorKind::AuthorizationDeclined
                                          ? "The authorization request was declined"
                                          : error.text.value_or("The provider reported an error")));
        return std::unexpected(error);
    }
}

CallbackOutcome classify_request_line(std::string_view line) {
    auto next_part = [&line]() {
        auto is_space = [](char c) {
            return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
        };
        std::size_t start = 0;
        while (start < line.size() && is_space(line[start])) ++start;
        std::size_t end = start;
        while (end < line.size() && !is_space(line[end])) ++end;
        std::string_view part = line.substr(start, end - start);
        line.remove_prefix(end);
        return part;
    };
    std::string_view method = next_part();
    std::string_view target = next_part();
    if (method != "GET" || !target.starts_with("/callback") || target.find('?') == std::string_view::npos)
        return InvalidCallback{};
    std::map<std::string_view, std::string_view> query;
    std::string_view rest = target.substr(target.find('?') + 1);
    for (;;) {
        auto amp = rest.find('&');
        std::string_view piece = rest.substr(0, amp);
        if (auto eq = piece.find('='); eq != std::string_view::npos) query[piece.substr(0, eq)] = piece.substr(eq + 1);
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
    }
    if (auto error = query.find("error"); error != query.end()) {
        if (error->second == "access_denied") return CloudError::of(CloudErrorKind::AuthorizationDeclined);
        std::string message(error->second);
        if (auto description = query.find("error_description"); description != query.end()) {
            auto decoded = urlencoding_decode(description->second);
            if (!decoded) return InvalidCallback{};
            message = *decoded;
        }
        return CloudError::token_exchange_failed(std::move(message));
    }
    auto code = query.find("code");
    auto state = query.find("state");
    if (code == query.end() || state == query.end()) return InvalidCallback{};
    auto decoded_code = urlencoding_decode(code->second);
    auto decoded_state = urlencoding_decode(state->second);
    if (!decoded_code || !decoded_state) return InvalidCallback{};
    return CallbackCode{*std::move(decoded_code), *std::move(decoded_state)};
}

std::optional<std::string> urlencoding_decode(std::string_view text) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            bytes += ' ';
        } else if (c == '%') {
            // The two characters after it, or fewer at the end; left as they
            // are, undecoded, unless both are hexadecimal digits.
            std::string_view taken = text.substr(i + 1, 2);
            if (taken.size() == 2 && hex(taken[0]) >= 0 && hex(taken[1]) >= 0)
                bytes += static_cast<char>(hex(taken[0]) * 16 + hex(taken[1]));
            else
                bytes += "%" + std::string(taken);
            i += taken.size();
        } else {
            bytes += c;
        }
    }
    if (!support::utf8::is_valid_utf8(bytes)) return std::nullopt;
    return bytes;
}

std::string success_response() { return response("200 OK", success_page()); }
std::string error_response(std::string_view message) { return response("400 Bad Request", error_page(message)); }

} // namespace quillmoor::cloud::oauth
