#include "cloud/page_reader.hpp"

#include <algorithm>

#include "http/request.hpp"

namespace quillmoor::cloud::page_reader {

using simdjson::ondemand::json_type;

bool SeenKeys::add(std::string_view key) {
    if (m_count < FEW) {
        auto end = m_few.begin() + m_count;
        if (std::find(m_few.begin(), end, key) != end) return false;
        m_few[m_count++] = key;
        return true;
    }
    if (m_many.empty()) m_many.insert(m_few.begin(), m_few.end());
    return m_many.insert(key).second;
}

// The text of a name runs from just after its opening quote to the next
// quote, which no escape can hide when there is no backslash before it.
std::optional<std::string_view> plain_key(const simdjson::ondemand::raw_json_string& key) {
    const char* start = key.raw();
    for (const char* at = start;; ++at) {
        if (*at == '"') return std::string_view(start, static_cast<std::size_t>(at - start));
        if (*at == '\\') return std::nullopt;
    }
}

bool skip_checked(Value value, int depth) {
    json_type type;
    if (value.type().get(type)) return false;
    switch (type) {
    case json_type::object:
        return read_object(value, depth,
                           [depth](std::string_view, Value member) { return skip_checked(member, depth + 1); });
    case json_type::array:
        return read_array(value, depth, [depth](Value element) { return skip_checked(element, depth + 1); });
    case json_type::string: {
        std::string_view text;
        return !value.get_string().get(text);
    }
    case json_type::number: {
        simdjson::ondemand::number number;
        return !value.get_number().get(number);
    }
    case json_type::boolean: {
        bool flag;
        return !value.get_bool().get(flag);
    }
    case json_type::null: return take_null(value);
    }
    return false;
}

bool read_string_view(Value value, std::optional<std::string_view>& out) {
    std::string_view text;
    if (value.get_string().get(text)) return false;
    out = text;
    return true;
}

bool read_string(Value value, std::optional<std::string>& out) {
    std::optional<std::string_view> text;
    if (!read_string_view(value, text)) return false;
    out.emplace(*text);
    return true;
}

bool take_null(Value value) {
    bool null = false;
    return !value.is_null().get(null) && null;
}

bool read_nullable_string(Value value, std::optional<std::string>& out) {
    if (take_null(value)) {
        out.reset();
        return true;
    }
    return read_string(value, out);
}

bool read_nullable_string_view(Value value, std::optional<std::string_view>& out) {
    if (take_null(value)) {
        out.reset();
        return true;
    }
    return read_string_view(value, out);
}

bool read_u64(Value value, std::optional<std::uint64_t>& out) {
    std::uint64_t number;
    if (value.get_uint64().get(number)) return false;
    out = number;
    return true;
}

bool read_nullable_u64(Value value, std::optional<std::uint64_t>& out) {
    if (take_null(value)) {
        out.reset();
        return true;
    }
    return read_u64(value, out);
}

bool read_bool(Value value, std::optional<bool>& out) {
    bool flag;
    if (value.get_bool().get(flag)) return false;
    out = flag;
    return true;
}

static_assert(http::COLLECT_PADDING >= simdjson::SIMDJSON_PADDING);

simdjson::padded_string_view padded(const std::string& text) {
    if (text.capacity() - text.size() >= simdjson::SIMDJSON_PADDING)
        return simdjson::padded_string_view(text.data(), text.size(), text.capacity());
    thread_local std::string buffer;
    buffer.reserve(text.size() + simdjson::SIMDJSON_PADDING);
    buffer.assign(text);
    return simdjson::padded_string_view(buffer.data(), buffer.size(), buffer.capacity());
}

simdjson::ondemand::parser& thread_parser() {
    thread_local simdjson::ondemand::parser parser;
    return parser;
}

} // namespace quillmoor::cloud::page_reader
