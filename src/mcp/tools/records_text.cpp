#include "mcp/tools/records_text.hpp"

#include <array>
#include <charconv>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <span>

#include <fmt/format.h>

#include "mcp/tools/enrich.hpp"
#include "support/utf8.hpp"

namespace quillmoor::mcp::tools {

namespace {

using models::indexed_file::IndexedFile;

// Bytes that end a run copied as it stands: those that need an escape
// (quotes, backslashes, control characters) and the lead bytes of
// multi-byte sequences, which are checked.
constexpr std::array<bool, 256> STOPS = [] {
    std::array<bool, 256> stops{};
    for (int c = 0; c < 256; ++c) stops[c] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
    return stops;
}();

constexpr std::uint64_t ONES = 0x0101010101010101ULL;
constexpr std::uint64_t HIGHS = 0x8080808080808080ULL;

// Whether any of eight bytes is a stop: a high bit, a byte below 0x20, a
// quote or a backslash (exact, so a word without one is skipped whole).
constexpr bool has_stop(std::uint64_t w) {
    auto below = [](std::uint64_t v, std::uint64_t n) { return (v - ONES * n) & ~v; };
    auto zero = [](std::uint64_t v) { return (v - ONES) & ~v; };
    return ((w | below(w, 0x20) | zero(w ^ (ONES * '"')) | zero(w ^ (ONES * '\\'))) & HIGHS) != 0;
}

void append_escape(std::string& out, unsigned char c) {
    switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\f': out += "\\f"; return;
    case '\r': out += "\\r"; return;
    default: out += fmt::format("\\u{:04x}", c); return;
    }
}

template <class Int> void append_number(std::string& out, Int value) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

// The text being written, and whether every string in it was valid UTF-8.
struct TextOut {
    std::string& text;
    bool valid = true;
};

void append_value(TextOut& out, std::string_view text) {
    if (!append_json_string_checked(out.text, text)) out.valid = false;
}
void append_value(TextOut& out, const std::string& text) { append_value(out, std::string_view(text)); }
template <class Text>
requires std::convertible_to<Text, std::string_view>
void append_value(TextOut& out, const std::optional<Text>& text) {
    if (text)
        append_value(out, std::string_view(*text));
    else
        out.text += "null";
}
void append_value(TextOut& out, bool value) { out.text += value ? "true" : "false"; }
template <std::integral Int> void append_value(TextOut& out, Int value) { append_number(out.text, value); }
template <std::integral Int> void append_value(TextOut& out, const std::optional<Int>& value) {
    if (value)
        append_number(out.text, *value);
    else
        out.text += "null";
}

// One JSON object's members written in the order they are added.
class Members {
public:
    explicit Members(TextOut& out) : m_out(out) { m_out.text += '{'; }
    ~Members() { m_out.text += '}'; }
    Members(const Members&) = delete;
    Members& operator=(const Members&) = delete;

    template <class Value> Members& add(std::string_view key, const Value& value) {
        open(key);
        append_value(m_out, value);
        return *this;
    }
    // A member whose value the caller writes itself, right after this call.
    TextOut& open(std::string_view key) {
        if (!m_first) m_out.text += ',';
        m_first = false;
        m_out.text += '"';
        m_out.text += key;
        m_out.text += "\":";
        return m_out;
    }

private:
    TextOut& m_out;
    bool m_first = true;
};

// A file's members, keys in the order of models::indexed_file::write_fields,
// inside an object the caller opens and closes (the record's own or a row's).
template <class File> void append_file_members(TextOut& out, const File& f) {
    out.text += R"("id":)";
    append_value(out, f.id);
    out.text += R"(,"sourceId":)";
    append_value(out, f.source_id);
    out.text += R"(,"name":)";
    append_value(out, f.name);
    out.text += R"(,"extension":)";
    append_value(out, f.extension);
    out.text += R"(,"path":)";
    append_value(out, f.path);
    out.text += R"(,"size":)";
    append_value(out, f.size);
    out.text += R"(,"modifiedAt":)";
    append_value(out, f.modified_at);
    out.text += R"(,"archiveId":)";
    append_value(out, f.archive_id);
    out.text += R"(,"archivePath":)";
    append_value(out, f.archive_path);
    out.text += R"(,"remoteId":)";
    append_value(out, f.remote_id);
    out.text += R"(,"mimeType":)";
    append_value(out, f.mime_type);
    out.text += R"(,"isBundle":)";
    append_value(out, f.is_bundle);
}

// The members after the file's: its tags, by name, and its label or null.
void append_marks(TextOut& out, std::span<const models::tag::Tag> tags, const models::color_label::ColorLabel* label) {
    out.text += R"(,"tags":[)";
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (i > 0) out.text += ',';
        Members(out).add("id", tags[i].id).add("name", tags[i].name);
    }
    out.text += R"(],"label":)";
    if (label)
        Members(out).add("id", label->id).add("name", label->name).add("colorKey", label->color_key);
    else
        out.text += "null";
}

void append_record(TextOut& out, const map::FileRecord& r) {
    out.text += '{';
    append_file_members(out, r.file);
    append_marks(out, r.tags, r.label ? &*r.label : nullptr);
    out.text += '}';
}

} // namespace

// Runs of plain bytes are copied whole, eight bytes tested at a time; each
// multi-byte sequence is checked where it stands and stays in its run.
bool append_json_string_checked(std::string& out, std::string_view text) {
    out += '"';
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* run = begin;
    const char* p = begin;
    bool valid = true;
    while (p < end) {
        std::uint64_t word;
        while (end - p >= 8 && (std::memcpy(&word, p, 8), !has_stop(word))) p += 8;
        while (p < end && !STOPS[static_cast<unsigned char>(*p)]) ++p;
        if (p == end) break;
        auto c = static_cast<unsigned char>(*p);
        if (c >= 0x80) {
            auto length = support::utf8::valid_sequence_length(text, static_cast<std::size_t>(p - begin));
            if (length == 0) {
                valid = false;
                length = 1;
            }
            p += length;
            continue;
        }
        out.append(run, static_cast<std::size_t>(p - run));
        append_escape(out, c);
        run = ++p;
    }
    out.append(run, static_cast<std::size_t>(p - run));
    out += '"';
    return valid;
}

void append_json_string(std::string& out, std::string_view text) { append_json_string_checked(out, text); }

std::optional<std::string> records_text(const std::vector<map::FileRecord>& records) {
    std::string text;
    text.reserve(records.size() * 320 + 2);
    TextOut out{text};
    text += '[';
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i > 0) text += ',';
        append_record(out, records[i]);
    }
    text += ']';
    if (!out.valid) return std::nullopt;
    return text;
}

PageText::PageText(std::size_t rows) {
    m_files.reserve(rows * 240);
    m_ends.reserve(rows);
    m_ids.reserve(rows);
}

void PageText::add_file(const persistence::files::IndexedFileView& file) {
    TextOut out{m_files};
    append_file_members(out, file);
    m_valid = m_valid && out.valid;
    m_ends.push_back(m_files.size());
    m_ids.push_back(file.id);
}

std::optional<std::string> PageText::finish(const TagsByFile& tags, const LabelsByFile& labels) const {
    if (!m_valid) return std::nullopt;
    std::string text;
    text.reserve(m_files.size() + m_ids.size() * 32 + 2);
    TextOut out{text};
    text += '[';
    std::size_t start = 0;
    for (std::size_t i = 0; i < m_ids.size(); ++i) {
        if (i > 0) text += ',';
        text += '{';
        text.append(m_files, start, m_ends[i] - start);
        start = m_ends[i];
        auto t = tags.find(m_ids[i]);
        auto l = labels.find(m_ids[i]);
        append_marks(
            out, t != tags.end() ? std::span<const models::tag::Tag>(t->second) : std::span<const models::tag::Tag>(),
            l != labels.end() ? &l->second : nullptr);
        text += '}';
    }
    text += ']';
    if (!out.valid) return std::nullopt;
    return text;
}

ToolOutcome records_result(const std::vector<map::FileRecord>& records) {
    if (auto text = records_text(records)) return ToolOutcome{ToolOutcome::Kind::Success, std::move(*text), 0};
    return json_result(records_json(records));
}

} // namespace quillmoor::mcp::tools
