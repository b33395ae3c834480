#include "mcp/tools/records_text.hpp"

#include <charconv>
#include <concepts>

#include <fmt/format.h>

#include "mcp/tools/enrich.hpp"
#include "support/utf8.hpp"

namespace quillmoor::mcp::tools {

namespace {

using models::indexed_file::IndexedFile;

// Whether the byte needs an escape: quotes, backslashes and control characters.
constexpr bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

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

void append_key(std::string& out, std::string_view key) {
    out += '"';
    out += key;
    out += "\":";
}

void append_text_or_null(std::string& out, const std::optional<std::string>& text) {
    if (text) append_json_string(out, *text);
    else out += "null";
}

bool valid(const std::optional<std::string>& text) { return !text || support::utf8::is_valid_utf8(*text); }

bool all_valid(const map::FileRecord& r) {
    const auto& f = r.file;
    if (!support::utf8::is_valid_utf8(f.name) || !support::utf8::is_valid_utf8(f.path) || !valid(f.extension) ||
        !valid(f.archive_path) || !valid(f.remote_id) || !valid(f.mime_type))
        return false;
    for (const auto& tag : r.tags)
        if (!support::utf8::is_valid_utf8(tag.name)) return false;
    return !r.label || (support::utf8::is_valid_utf8(r.label->name) && support::utf8::is_valid_utf8(r.label->color_key));
}

void append_value(std::string& out, const std::string& text) { append_json_string(out, text); }
void append_value(std::string& out, const std::optional<std::string>& text) { append_text_or_null(out, text); }
void append_value(std::string& out, bool value) { out += value ? "true" : "false"; }
template <std::integral Int> void append_value(std::string& out, Int value) { append_number(out, value); }
template <std::integral Int> void append_value(std::string& out, const std::optional<Int>& value) {
    if (value) append_number(out, *value);
    else out += "null";
}

// One JSON object's members written in the order they are added.
class Members {
public:
    explicit Members(std::string& out) : m_out(out) { m_out += '{'; }
    ~Members() { m_out += '}'; }
    Members(const Members&) = delete;
    Members& operator=(const Members&) = delete;

    template <class Value> Members& add(std::string_view key, const Value& value) {
        if (!m_first) m_out += ',';
        m_first = false;
        append_key(m_out, key);
        append_value(m_out, value);
        return *this;
    }
    // A member whose value the caller writes itself, right after this call.
    std::string& open(std::string_view key) {
        if (!m_first) m_out += ',';
        m_first = false;
        append_key(m_out, key);
        return m_out;
    }

private:
    std::string& m_out;
    bool m_first = true;
};

// The keys in the order of models::indexed_file::write_fields.
void append_file(Members& members, const IndexedFile& f) {
    members.add("id", f.id)
        .add("sourceId", f.source_id)
        .add("name", f.name)
        .add("extension", f.extension)
        .add("path", f.path)
        .add("size", f.size)
        .add("modifiedAt", f.modified_at)
        .add("archiveId", f.archive_id)
        .add("archivePath", f.archive_path)
        .add("remoteId", f.remote_id)
        .add("mimeType", f.mime_type)
        .add("isBundle", f.is_bundle);
}

void append_tags(std::string& out, const map::FileRecord& r) {
    out += '[';
    for (std::size_t i = 0; i < r.tags.size(); ++i) {
        if (i > 0) out += ',';
        Members(out).add("id", r.tags[i].id).add("name", r.tags[i].name);
    }
    out += ']';
}

void append_record(std::string& out, const map::FileRecord& r) {
    Members members(out);
    append_file(members, r.file);
    append_tags(members.open("tags"), r);
    auto& label = members.open("label");
    if (r.label) Members(label).add("id", r.label->id).add("name", r.label->name).add("colorKey", r.label->color_key);
    else label += "null";
}

} // namespace

// Runs of plain bytes are copied whole; UTF-8 sequences never hold a byte
// below 0x80, so they pass through untouched.
void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (!needs_escape(c)) continue;
        out.append(text.data() + run, i - run);
        append_escape(out, c);
        run = i + 1;
    }
    out.append(text.data() + run, text.size() - run);
    out += '"';
}

std::optional<std::string> records_text(const std::vector<map::FileRecord>& records) {
    for (const auto& r : records)
        if (!all_valid(r)) return std::nullopt;
    std::string out;
    out.reserve(records.size() * 320 + 2);
    out += '[';
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i > 0) out += ',';
        append_record(out, records[i]);
    }
    out += ']';
    return out;
}

ToolOutcome records_result(const std::vector<map::FileRecord>& records) {
    if (auto text = records_text(records)) return ToolOutcome{ToolOutcome::Kind::Success, std::move(*text), 0};
    return json_result(records_json(records));
}

} // namespace quillmoor::mcp::tools
