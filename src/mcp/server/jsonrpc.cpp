#include "mcp/server/jsonrpc.hpp"

#include <cctype>

#include <fmt/format.h>

#include "mcp/tools/records_text.hpp"
#include "support/json_watch.hpp"

namespace quillmoor::mcp::jsonrpc {

namespace json = support::json;

std::expected<Message, std::string> parse_message(std::string_view line) {
    auto parsed = json::parse_watched(line, json::LoneSurrogates::Replace);
    if (!parsed) return std::unexpected(fmt::format("Parse error: {}", parsed.error()));
    Message message{std::move(parsed->value), std::nullopt, std::nullopt, std::nullopt};
    if (const auto& duplicate = parsed->duplicate) message.duplicate = duplicate->message();
    if (const auto& deep = parsed->too_deep) message.too_deep = deep->message();
    if (auto it = parsed->root_float_literals.find("id"); it != parsed->root_float_literals.end())
        message.id_literal = std::move(it->second);
    return message;
}

namespace {

// Exponents past this many digits are taken as this large; any such number
// is whole when positive and (unless zero) a fraction when negative.
constexpr std::size_t EXPONENT_DIGITS_KEPT = 9;

std::string_view take_digits(std::string_view& text) {
    std::size_t n = 0;
    while (n < text.size() && std::isdigit(static_cast<unsigned char>(text[n]))) ++n;
    auto digits = text.substr(0, n);
    text.remove_prefix(n);
    return digits;
}

long long exponent_of(std::string_view text) {
    if (text.empty() || (text.front() != 'e' && text.front() != 'E')) return 0;
    text.remove_prefix(1);
    bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
    auto digits = take_digits(text);
    long long value = 0;
    if (digits.size() > EXPONENT_DIGITS_KEPT)
        value = 999'999'999;
    else
        for (char d : digits) value = value * 10 + (d - '0');
    return negative ? -value : value;
}

bool names_method(const json::Json& body, std::string_view method) {
    auto it = body.find("method");
    return it != body.end() && it->is_string() && it->get_ref<const std::string&>() == method;
}

std::string dumped(const json::OrderedJson& value) {
    return value.dump(-1, ' ', false, json::OrderedJson::error_handler_t::replace);
}

} // namespace

// The value is digits × 10^(exponent − fraction length); with the trailing
// zeros of the digits moved into the power, it is whole exactly when that
// power is not negative, or when the digits are all zeros.
bool is_whole_number_literal(std::string_view literal) {
    if (!literal.empty() && literal.front() == '-') literal.remove_prefix(1);
    std::string digits(take_digits(literal));
    std::size_t fraction_length = 0;
    if (!literal.empty() && literal.front() == '.') {
        literal.remove_prefix(1);
        auto fraction = take_digits(literal);
        fraction_length = fraction.size();
        digits += fraction;
    }
    auto last = digits.find_last_not_of('0');
    if (last == std::string::npos) return true;
    auto trailing_zeros = static_cast<long long>(digits.size() - last - 1);
    return exponent_of(literal) - static_cast<long long>(fraction_length) + trailing_zeros >= 0;
}

std::optional<RequestId> request_id(const Message& message) { return request_id_of(message.body, message.id_literal); }

std::optional<RequestId> request_id_of(const json::Json& body, const std::optional<std::string>& literal) {
    auto it = body.find("id");
    if (it == body.end()) return std::nullopt;
    if (it->is_string() || it->is_number_integer())
        return RequestId{it->dump(-1, ' ', false, json::Json::error_handler_t::replace)};
    if (!it->is_number_float()) return std::nullopt;
    std::string written = literal ? *literal : it->dump();
    if (is_whole_number_literal(written)) return RequestId{std::move(written)};
    return std::nullopt;
}

// JSON-RPC's rules in order: no object, no method and no answer, a method
// that is no string, and an id that cannot be echoed are each an invalid
// request, answered with the request's id where it has a usable one.
Incoming classify_message(const json::Json& body, const std::optional<std::string>& id_literal) {
    if (!body.is_object()) return {Incoming::Kind::Invalid, RequestId::none(), {}, "Invalid Request"};
    auto id = request_id_of(body, id_literal);
    auto method = body.find("method");
    if (method == body.end()) {
        if (body.contains("result") || body.contains("error")) return {Incoming::Kind::Response, {}, {}, {}};
        return {
            Incoming::Kind::Invalid, id.value_or(RequestId::none()), {}, "Invalid Request: a request needs a method"};
    }
    if (!method->is_string())
        return {
            Incoming::Kind::Invalid, id.value_or(RequestId::none()), {}, "Invalid Request: method must be a string"};
    if (!body.contains("id")) return {Incoming::Kind::Notification, RequestId::none(), method->get<std::string>(), {}};
    if (!id)
        return {Incoming::Kind::Invalid, RequestId::none(), {}, "Invalid Request: id must be a string or an integer"};
    return {Incoming::Kind::Request, std::move(*id), method->get<std::string>(), {}};
}

bool is_request(const json::Json& body, std::string_view method) {
    return body.is_object() && body.contains("id") && names_method(body, method);
}

std::string success_line(const RequestId& id, const json::OrderedJson& result) {
    return R"({"jsonrpc":"2.0","id":)" + id.wire + R"(,"result":)" + dumped(result) + "}\n";
}

std::string failure_line(const RequestId& id, int code, std::string_view message) {
    json::OrderedJson error{{"code", code}, {"message", std::string(message)}};
    return R"({"jsonrpc":"2.0","id":)" + id.wire + R"(,"error":)" + dumped(error) + "}\n";
}

// One pass over the tool's text both escapes and checks it; text that is not
// valid UTF-8 goes through the library's writer, which replaces it.
std::string result_line(const RequestId& id, const tools::ToolOutcome& outcome) {
    std::string line;
    line.reserve(outcome.text.size() + outcome.text.size() / 4 + 128);
    line += R"({"jsonrpc":"2.0","id":)";
    line += id.wire;
    line += R"(,"result":{"content":[{"type":"text","text":)";
    if (!tools::append_json_string_checked(line, outcome.text)) return success_line(id, tools::call_result(outcome));
    line += outcome.kind == tools::ToolOutcome::Kind::ToolError ? R"(}],"isError":true}})" : R"(}],"isError":false}})";
    line += '\n';
    return line;
}

} // namespace quillmoor::mcp::jsonrpc
