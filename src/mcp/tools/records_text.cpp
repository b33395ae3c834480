#include "mcp/tools/records_text.hpp"

#include <charconv>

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

// The keys in the order of models::indexed_file::write_fields.
void append_file(std::string& out, const IndexedFile& f) {
    append_key(out, "id");
    append_number(out, f.id);
    out += ',';
    append_key(out, "sourceId");
    append_number(out, f.source_id);
    out += ',';
    append_key(out, "name");
    append_json_string(out, f.name);
    out += ',';
    append_key(out, "extension");
    append_text_or_null(out, f.extension);
    out += ',';
    append_key(out, "path");
    append_json_string(out, f.path);
    out += ',';
    append_key(out, "size");
    append_number(out, f.size);
    out += ',';
    append_key(out, "modifiedAt");
    append_number(out, f.modified_at);
    out += ',';
    append_key(out, "archiveId");
    if (f.archive_id) append_number(out, *f.archive_id);
    else out += "null";
    out += ',';
    append_key(out, "archivePath");
    append_text_or_null(out, f.archive_path);
    out += ',';
    append_key(out, "remoteId");
    append_text_or_null(out, f.remote_id);
    out += ',';
    append_key(out, "mimeType");
    append_text_or_null(out, f.mime_type);
    out += ',';
    append_key(out, "isBundle");
    out += f.is_bundle ? "true" : "false";
}

void append_record(std::string& out, const map::FileRecord& r) {
    out += '{';
    append_file(out, r.file);
    out += ",\"tags\":[";
    for (std::size_t i = 0; i < r.tags.size(); ++i) {
        if (i > 0) out += ',';
        out += "{\"id\":";
        append_number(out, r.tags[i].id);
        out += ",\"name\":";
        append_json_string(out, r.tags[i].name);
        out += '}';
    }
    out += "],\"label\":";
    if (r.label) {
        out += "{\"id\":";
        append_number(out, r.label->id);
        out += ",\"name\":";
        append_json_string(out, r.label->name);
        out += ",\"colorKey\":";
        append_json_string(out, r.label->color_key);
        out += '}';
    } else {
        out += "null";
    }
    out += '}';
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
