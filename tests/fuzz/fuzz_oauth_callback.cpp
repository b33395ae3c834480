// Reads arbitrary bytes as what a browser sends the sign-in listener: the
// request line classified, the head checked for the listener's Host, a
// query value decoded, an error page built around the text. Decoded values
// are valid UTF-8 and never longer than what they came from, a provider's
// words reach the error text without control characters, a head said to
// name the listener names it, and an answer's Content-Length is its body's.

#include <cstdlib>
#include <string>
#include <variant>

#include "cloud/oauth/callback_request.hpp"
#include "fuzz_support.hpp"
#include "support/utf8.hpp"

using namespace quillmoor;
using fuzzing::require;
namespace oauth = cloud::oauth;

namespace {

constexpr unsigned short PORT = 8400;

bool holds_control(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

void check_line(std::string_view line) {
    auto outcome = oauth::classify_request_line(line);
    if (const auto* code = std::get_if<oauth::CallbackCode>(&outcome)) {
        require(support::utf8::is_valid_utf8(code->code) && support::utf8::is_valid_utf8(code->state));
        require(code->code.size() <= line.size() && code->state.size() <= line.size());
    } else if (const auto* refused = std::get_if<oauth::ProviderError>(&outcome)) {
        auto shown = refused->error.display();
        require(support::utf8::is_valid_utf8(shown) && !holds_control(shown));
        if (refused->state) require(support::utf8::is_valid_utf8(*refused->state));
    }
}

void check_head(std::string_view head) {
    if (!oauth::addressed_to_listener(head, PORT)) return;
    auto text = lower(head);
    require(text.find("localhost:8400") != std::string::npos || text.find("127.0.0.1:8400") != std::string::npos);
}

void check_decode(std::string_view text) {
    auto decoded = oauth::urlencoding_decode(text);
    if (decoded) require(support::utf8::is_valid_utf8(*decoded) && decoded->size() <= text.size());
}

void check_answer(std::string_view message) {
    std::string answer = oauth::error_response(message);
    auto length_at = answer.find("Content-Length: ");
    auto body_at = answer.find("\r\n\r\n");
    require(length_at != std::string::npos && body_at != std::string::npos && length_at < body_at);
    auto length = std::strtoull(answer.c_str() + length_at + 16, nullptr, 10);
    require(length == answer.size() - body_at - 4);
    // The message is escaped: between the page's own markup around it, no
    // character of it can open or close a tag or an attribute.
    constexpr std::string_view BEFORE = "<h1>Authentication Error</h1><p>";
    constexpr std::string_view AFTER = "</p></div></body></html>\n";
    auto start = answer.find(BEFORE);
    require(start != std::string::npos && answer.ends_with(AFTER));
    start += BEFORE.size();
    std::string_view shown(answer.data() + start, answer.size() - AFTER.size() - start);
    require(shown.find_first_of("<>\"'") == std::string_view::npos);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto text = fuzzing::as_text(data, size);
    check_line(text.substr(0, text.find('\n')));
    check_head(text);
    check_decode(text);
    check_answer(text);
    return 0;
}
