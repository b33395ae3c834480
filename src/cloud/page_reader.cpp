/*
 * Checks and cuts JSON text on two levels. The read functions and skip_checked work on values of
 * simdjson's on-demand parser and turn each parser error into false. PageSplit works on raw bytes:
 * it finds where root members and list elements begin and end, and wrapped() makes those pieces
 * into documents for the parser. The splitter judges extents only, so malformed content inside a
 * value shows up when the parser reads that piece. Parser and buffers belong to the thread, so a
 * thread must finish with one document before it starts the next.
 */
#include "cloud/page_reader.hpp"

#include <algorithm>
#include <cstring>

#include "http/request.hpp"

namespace quillmoor::cloud::page_reader {

using simdjson::ondemand::json_type;

bool SeenKeys::add(std::string_view key) {
    // The first 16 names are compared one by one, with no hashing.
    if (m_count < FEW) {
        auto end = m_few.begin() + m_count;
        if (std::find(m_few.begin(), end, key) != end) return false;
        m_few[m_count++] = key;
        return true;
    }
    // The 17th name moves the first 16 into the set. From then on the set is never empty, so this
    // copy happens once.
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
        // The on-demand parser checks a value only when it is read, so even unwanted members are
        // walked, each one level deeper.
        return read_object(value, depth,
                           [depth](std::string_view, Value member) { return skip_checked(member, depth + 1); });
    case json_type::array:
        return read_array(value, depth, [depth](Value element) { return skip_checked(element, depth + 1); });
    case json_type::string: {
        std::string_view text;
        // Fetching the text is what checks its escapes; the result itself is dropped.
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
    // Copies the text, so the result outlives the parser's buffer.
    out.emplace(*text);
    return true;
}

bool take_null(Value value) {
    bool null = false;
    // An error, as from a misspelt null, counts as not null. The value is then still unread, so
    // the nullable readers can go on to their typed read.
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
    // Refuses negative numbers and fractions, so -1 and 1.0 both fail and leave `out` as it was.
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

// Ties the HTTP client's spare room to what the parser needs; with less, its answers would fall
// through to the copy in padded().
static_assert(http::COLLECT_PADDING >= simdjson::SIMDJSON_PADDING);

simdjson::padded_string_view padded(const std::string& text) {
    if (text.capacity() - text.size() >= simdjson::SIMDJSON_PADDING)
        return simdjson::padded_string_view(text.data(), text.size(), text.capacity());
    thread_local std::string buffer;
    // Reserved before the assignment, which by itself promises room for the text but not for the
    // padding. The view returned lasts until the next copy on this thread.
    buffer.reserve(text.size() + simdjson::SIMDJSON_PADDING);
    buffer.assign(text);
    return simdjson::padded_string_view(buffer.data(), buffer.size(), buffer.capacity());
}

namespace {

// JSON's own four white space characters; std::isspace would also take vertical tab and form feed.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

const char* past_space(const char* at, const char* end) {
    while (at < end && is_space(*at)) ++at;
    return at;
}

// Past the string whose opening quote `at` stands on; false when it does not end.
bool past_string(const char*& at, const char* end) {
    for (const char* p = at + 1; p < end; ++p) {
        if (*p == '\\') {
            // Steps over the escaped character, so the quote in \" does not end the string. `at`
            // moves only when a closing quote is found.
            ++p;
        } else if (*p == '"') {
            at = p + 1;
            return true;
        }
    }
    return false;
}

// The bytes a container's extent turns on: a plain table, read in the
// loop that passes over most of a page's bytes.
struct Structural {
    bool at[256] = {};
    constexpr Structural() {
        for (unsigned char c : {'"', '{', '}', '[', ']'}) at[c] = true;
    }
};
constexpr Structural STRUCTURAL;

// Past the container `at` stands on, strings inside it skipped whole.
bool past_container(const char*& at, const char* end) {
    // In {"a":[1,"]"]} the depth goes 1, 2, then past the quoted bracket unchanged, then 1 and 0.
    // Kinds of bracket are not matched, so {] passes as an extent. `at` must stand on an opening
    // bracket, or the first closing one would wrap the count below zero.
    std::size_t depth = 0;
    const char* p = at;
    while (p < end) {
        while (p < end && !STRUCTURAL.at[static_cast<unsigned char>(*p)]) ++p;
        if (p == end) break;
        char c = *p;
        if (c == '"') {
            if (!past_string(p, end)) return false;
            continue;
        }
        ++p;
        if (c == '{' || c == '[') {
            ++depth;
        } else if (--depth == 0) {
            at = p;
            return true;
        }
    }
    return false;
}

} // namespace

PageSplit::Step PageSplit::open(const char*& at, const char* end, char opening, char closing) {
    at = past_space(at, end);
    if (at == end || *at != opening) return Step::Fault;
    at = past_space(at + 1, end);
    // Only here may the closing character follow directly, which makes [ ] an empty container.
    if (at < end && *at == closing) {
        ++at;
        return Step::Closed;
    }
    return Step::Value;
}

PageSplit::Step PageSplit::after(const char*& at, const char* end, char closing) {
    at = past_space(at, end);
    if (at == end) return Step::Fault;
    if (*at == closing) {
        ++at;
        return Step::Closed;
    }
    if (*at != ',') return Step::Fault;
    // The closing character is not looked for after a comma, so in [1,] value_text meets the
    // bracket, finds no value and fails.
    at = past_space(at + 1, end);
    return Step::Value;
}

bool PageSplit::only_space(const char* at, const char* end) { return past_space(at, end) == end; }

bool PageSplit::root_key(const char*& at, const char* end, std::string_view& key) {
    if (at == end || *at != '"') return false;
    const char* start = at + 1;
    const char* stop = start;
    // The cast to unsigned keeps the bytes of non-ASCII names, negative where char is signed, from
    // being taken for control characters.
    while (stop < end && *stop != '"') {
        // The parser checks the names inside values; these it never sees.
        if (*stop == '\\' || static_cast<unsigned char>(*stop) < 0x20) return false;
        ++stop;
    }
    if (stop == end) return false;
    key = std::string_view(start, static_cast<std::size_t>(stop - start));
    if (!simdjson::validate_utf8(key.data(), key.size())) return false;
    at = past_space(stop + 1, end);
    if (at == end || *at != ':') return false;
    at = past_space(at + 1, end);
    return true;
}

bool PageSplit::value_text(const char*& at, const char* end, std::string_view& value) {
    const char* start = at;
    if (at == end) return false;
    if (*at == '{' || *at == '[') {
        if (!past_container(at, end)) return false;
    } else if (*at == '"') {
        if (!past_string(at, end)) return false;
    } else {
        while (at < end && !is_space(*at) && *at != ',' && *at != '}' && *at != ']') ++at;
        // Nothing was passed over, so the value is missing, as in {"a":,}.
        if (at == start) return false;
    }
    value = std::string_view(start, static_cast<std::size_t>(at - start));
    return true;
}

std::optional<PageSplit::Chunks> PageSplit::chunks(std::string_view list) const {
    Chunks out;
    const char* start = nullptr;
    const char* last_end = nullptr;
    bool split = elements(list, [&](std::string_view one) {
        if (!start) start = one.data();
        last_end = one.data() + one.size();
        out.count += 1;
        // A run's length includes the commas between its elements. Seven elements of 400,000
        // bytes, one comma apart, reach 1,200,002 at the third, past 1,048,576, and so give runs
        // of 3, 3 and 1.
        if (static_cast<std::size_t>(last_end - start) >= CHUNK_BYTES) {
            out.runs.emplace_back(start, static_cast<std::size_t>(last_end - start));
            // Null means no run is open; the next one starts at its first element, which leaves
            // out the comma between two runs.
            start = nullptr;
        }
        return true;
    });
    if (!split) return std::nullopt;
    // The last, shorter run. An empty list has no runs and a count of 0, unlike the nullopt of
    // text that does not split.
    if (start) out.runs.emplace_back(start, static_cast<std::size_t>(last_end - start));
    return out;
}

// A root member's value as the one element of an array, or a run of
// elements as an array, in a buffer of this thread: a scalar read as a
// document of its own would be read differently.
simdjson::padded_string_view PageSplit::wrapped(std::string_view value) {
    thread_local std::string buffer;
    // The 2 is for the brackets: the run 1,2 becomes [1,2]. Each call overwrites the text of the
    // one before.
    buffer.reserve(value.size() + 2 + simdjson::SIMDJSON_PADDING);
    buffer.assign("[");
    buffer.append(value);
    buffer.push_back(']');
    return simdjson::padded_string_view(buffer.data(), buffer.size(), buffer.capacity());
}

simdjson::ondemand::parser& thread_parser() {
    // A parser serves one document at a time, so a callback in the middle of a read must not start
    // another read on the same thread.
    thread_local simdjson::ondemand::parser parser;
    return parser;
}

} // namespace quillmoor::cloud::page_reader
