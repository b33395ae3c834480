/*
 * Reads the XML that S3 answers with and writes the body of a DeleteObjects request. The parsers
 * share read_document, which walks a body once and calls a handler as each element closes, passing
 * the stack of open names and the element's text. Children close before their parent, so a handler
 * fills a `current` record field by field and stores it when the container closes. The last
 * functions turn a listing's timestamps into Unix seconds and carry an ObjectSummary to JSON and
 * back for the enumeration cursor.
 */
#include "network/s3/xml.hpp"

#include <charconv>
#include <functional>

#include <fmt/format.h>
#include <libxml/xmlreader.h>

#include "network/s3/sigv4.hpp"
#include "support/utf8.hpp"

namespace quillmoor::network::s3::xml {

using types::NetworkError;

namespace {

// What one key, token or other text of an answer may hold.
constexpr std::size_t TEXT_LIMIT = 64 * 1024;

// The open elements by local name, innermost last.
using NameStack = std::vector<std::string>;
using EndHandler = std::function<void(const NameStack&, std::string&)>;

// Drops a namespace prefix, so "s3:Key" and "Key" reach the handlers as the same name.
std::string local_name(const xmlChar* qualified) {
    std::string_view name(reinterpret_cast<const char*>(qualified));
    std::size_t colon = name.find(':');
    return std::string(colon == std::string_view::npos ? name : name.substr(colon + 1));
}

// Normalises XML line ends: CR LF and a lone CR become LF.
void append_text(std::string& to, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            to.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            to.push_back(text[i]);
        }
    }
}

// Keeps the first message of error level or above, as later ones are often just consequences of
// it. Warnings are passed over, and the line end libxml2 puts on its messages is trimmed.
void note_error(void* arg, const xmlError* error) {
    auto* first = static_cast<std::string*>(arg);
    if (first->empty() && error && error->message && error->level >= XML_ERR_ERROR) {
        *first = error->message;
        while (!first->empty() && (first->back() == '\n' || first->back() == ' ')) first->pop_back();
    }
}

// libxml2 resolves the predefined entities and character references into
// text itself; other references stay unexpanded (no XML_PARSE_NOENT) and
// add nothing, CDATA, comments and the document type are skipped, and no
// DTD or network access is ever made.
std::expected<void, std::string> read_document(std::string_view body, const EndHandler& on_end) {
    // A blank body is a success in which the handler is never called. parse_error then finds no
    // error, and the list parsers return empty results.
    if (support::utf8::trim_white_space(body).empty()) return {};
    // NONET forbids network access while parsing, and the other two flags keep libxml2 from
    // printing messages of its own.
    int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    xmlTextReaderPtr reader = xmlReaderForMemory(body.data(), static_cast<int>(body.size()), nullptr, nullptr, options);
    if (!reader) return std::unexpected("cannot start the XML reader");
    std::string first_error;
    xmlTextReaderSetStructuredErrorHandler(
        reader, [](void* arg, xmlErrorPtr error) { note_error(arg, error); }, &first_error);
    // The two stacks grow and shrink together, one text buffer to an open element, so a child's
    // text never mixes with its parent's.
    NameStack names;
    std::vector<std::string> texts;
    auto close = [&] {
        // The handler runs before the pops, so names.back() is the closing element and the entry
        // below it its parent. The buffer is discarded right after, which is why handlers may move
        // the text out.
        on_end(names, texts.back());
        names.pop_back();
        texts.pop_back();
    };
    int status;
    while ((status = xmlTextReaderRead(reader)) == 1) {
        int type = xmlTextReaderNodeType(reader);
        if (type == XML_READER_TYPE_ELEMENT) {
            names.push_back(local_name(xmlTextReaderConstName(reader)));
            texts.emplace_back();
            // An element written as empty produces no end node, so it has to be closed here.
            // Otherwise it would stay on the stack and pass for the parent of what follows.
            if (xmlTextReaderIsEmptyElement(reader)) close();
        } else if (type == XML_READER_TYPE_END_ELEMENT) {
            if (!names.empty()) close();
        } else if (type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE ||
                   type == XML_READER_TYPE_WHITESPACE) {
            const xmlChar* value = xmlTextReaderConstValue(reader);
            if (value && !texts.empty()) append_text(texts.back(), reinterpret_cast<const char*>(value));
            // One element's text can arrive in several nodes, so the limit is tested on the sum:
            // 65536 bytes pass and 65537 fail. White space between child elements counts towards
            // the parent's buffer.
            if (!texts.empty() && texts.back().size() > TEXT_LIMIT) {
                xmlFreeTextReader(reader);
                return std::unexpected(fmt::format("a text longer than {} KiB", TEXT_LIMIT / 1024));
            }
        }
    }
    xmlFreeTextReader(reader);
    // The reader ends with 0 at the end of the document and a negative value on failure. Handlers
    // may have run by then, so callers must check this result before they use what they collected.
    if (status < 0 || !first_error.empty())
        return std::unexpected(first_error.empty() ? std::string("unreadable document") : first_error);
    return {};
}

NetworkError malformed(const std::string& why) { return NetworkError::other(fmt::format("Malformed S3 XML: {}", why)); }

// The root element has no parent, so this is false for it whatever name is asked for.
bool parent_is(const NameStack& names, std::string_view parent) {
    return names.size() >= 2 && names[names.size() - 2] == parent;
}

// One leading '+' is allowed because from_chars itself takes none; a second sign is refused. The
// whole text must be digits and fit the type, so "12a", an empty text and "4294967296" for 32 bits
// all give nullopt.
template <class N> std::optional<N> parse_unsigned(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
    N value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::int64_t> parse_signed(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    std::int64_t value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Empty parts are kept, so "12::30" gives three parts, and the number parsers then reject the
// empty one. The parts are views into `text` and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t at = text.find(sep, start);
        parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The decoding of encoding-type=url: %XX escapes and '+' for a space.
std::string form_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text, so a '%' too near the end is copied as it stands,
        // as is one followed by something other than hex digits.
        int high = i + 2 < text.size() ? hex_digit(text[i + 1]) : -1;
        int low = i + 2 < text.size() ? hex_digit(text[i + 2]) : -1;
        if (text[i] == '%' && high >= 0 && low >= 0) {
            // "a%2Fb+c" becomes "a/b c": 2 * 16 + 15 is 47, the slash. A literal plus sign arrives
            // as "%2B" and so survives.
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            out.push_back(text[i] == '+' ? ' ' : text[i]);
        }
    }
    return out;
}

} // namespace

// Takes Code and Message only as direct children of Error. Without a Code, or when the body can't
// be read, the result is nullopt, so an ordinary success document is not taken for an error.
std::optional<ErrorDocument> parse_error(std::string_view body) {
    std::optional<std::string> code;
    std::string message;
    auto read = read_document(body, [&](const NameStack& names, std::string& text) {
        if (!parent_is(names, "Error")) return;
        if (names.back() == "Code")
            code = text;
        else if (names.back() == "Message")
            message = text;
    });
    if (!read || !code) return std::nullopt;
    return ErrorDocument{std::move(*code), std::move(message)};
}

Result<ListBucketPage> parse_list_bucket(std::string_view body) {
    ListBucketPage page;
    bool url_encoded = false;
    ObjectSummary current;
    auto read = read_document(body, [&](const NameStack& names, std::string& text) {
        const std::string& name = names.back();
        if (name == "Contents") {
            page.contents.push_back(std::move(current));
            // The reset keeps a size or time from carrying over to the next object when that one
            // lacks the element.
            current = {};
        } else if (parent_is(names, "Contents")) {
            // The key is taken untrimmed, since spaces at its ends belong to the name, while size
            // and time are trimmed before parsing. If either doesn't parse it stays unset, and the
            // page as a whole still succeeds.
            if (name == "Key")
                current.key = std::move(text);
            else if (name == "Size")
                current.size = parse_unsigned<std::uint64_t>(support::utf8::trim_white_space(text));
            else if (name == "LastModified")
                current.modified_at = parse_iso8601_utc(support::utf8::trim_white_space(text));
        } else if (name == "Prefix" && parent_is(names, "CommonPrefixes")) {
            // The parent is checked because S3 also puts a Prefix directly under ListBucketResult,
            // where it repeats the requested prefix.
            page.common_prefixes.push_back(std::move(text));
        } else if (parent_is(names, "ListBucketResult")) {
            if (name == "NextContinuationToken")
                page.next_continuation_token = std::move(text);
            else if (name == "IsTruncated")
                page.is_truncated = support::utf8::trim_white_space(text) == "true";
            else if (name == "EncodingType")
                url_encoded = support::utf8::trim_white_space(text) == "url";
        }
    });
    if (!read) return std::unexpected(malformed(read.error()));
    // Decoded only when the answer says it encoded, so a server that
    // ignores the request is read as it wrote.
    if (url_encoded) {
        // Decoding waits until the document has been read, so it makes no difference where
        // EncodingType stands among the other elements. The continuation token is not decoded, as
        // it goes back to the server unchanged.
        for (auto& object : page.contents) object.key = form_decode(object.key);
        for (auto& prefix : page.common_prefixes) prefix = form_decode(prefix);
    }
    return page;
}

// Gives one entry for each Error inside DeleteResult. An empty vector means the document named no
// failed key.
Result<std::vector<DeleteError>> parse_delete_result(std::string_view body) {
    std::vector<DeleteError> errors;
    DeleteError current;
    auto read = read_document(body, [&](const NameStack& names, std::string& text) {
        const std::string& name = names.back();
        if (parent_is(names, "Error")) {
            if (name == "Key")
                current.key = std::move(text);
            else if (name == "Code")
                current.code = std::move(text);
            else if (name == "Message")
                current.message = std::move(text);
        } else if (name == "Error" && parent_is(names, "DeleteResult")) {
            errors.push_back(std::move(current));
            current = {};
        }
    });
    if (!read) return std::unexpected(malformed(read.error()));
    return errors;
}

std::string build_delete_objects(const std::vector<std::string>& keys) {
    std::string out = R"(<?xml version="1.0" encoding="UTF-8"?><Delete>)";
    for (const auto& key : keys) {
        out += "<Object><Key>";
        // Characters with a meaning in XML are escaped so a key can't break the document's
        // structure: in "a&b" the ampersand becomes "&amp;". Other bytes are copied unchanged.
        for (char c : key) {
            switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '\'': out += "&apos;"; break;
            case '"': out += "&quot;"; break;
            default: out.push_back(c);
            }
        }
        out += "</Key></Object>";
    }
    // In quiet mode S3 lists only the keys it failed to delete, which are the entries
    // parse_delete_result collects.
    out += "<Quiet>true</Quiet></Delete>";
    return out;
}

// "2024-02-29T12:00:00.000Z" gives 1709208000. Text of another shape gives nullopt, which the
// listing parser keeps as an unknown time.
std::optional<std::int64_t> parse_iso8601_utc(std::string_view text) {
    std::size_t t = text.find('T');
    if (t == std::string_view::npos) return std::nullopt;
    auto date = split(text.substr(0, t), '-');
    if (date.size() != 3) return std::nullopt;
    auto year = parse_signed(date[0]);
    auto month = parse_unsigned<std::uint32_t>(date[1]);
    auto day = parse_unsigned<std::uint32_t>(date[2]);
    // The day is checked against 31 whatever the month. unix_from_civil carries the excess, so 30
    // February 2023 comes out as 2 March.
    if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
    std::string_view time = text.substr(t + 1);
    if (time.empty()) return std::nullopt;
    // Just the two spellings of UTC are accepted. A time with another offset is refused, not
    // converted.
    if (time.ends_with('Z'))
        time.remove_suffix(1);
    else if (time.ends_with("+00:00"))
        time.remove_suffix(6);
    else
        return std::nullopt;
    // A fraction is cut off, not rounded, and its digits are not examined.
    if (std::size_t dot = time.find('.'); dot != std::string_view::npos) time = time.substr(0, dot);
    auto hms = split(time, ':');
    if (hms.size() != 3) return std::nullopt;
    auto hour = parse_unsigned<std::uint32_t>(hms[0]);
    auto minute = parse_unsigned<std::uint32_t>(hms[1]);
    auto second = parse_unsigned<std::uint32_t>(hms[2]);
    // Second 60 is let through for leap seconds and carries into the next minute.
    if (!hour || !minute || !second || *hour >= 24 || *minute >= 60 || *second > 60) return std::nullopt;
    return sigv4::unix_from_civil(*year, *month, *day, *hour, *minute, *second);
}

// Absent values are written as null, which object_summary_from_json reads back as unset. The field
// names must stay the same in both functions, or cursors already handed out would no longer
// decode.
support::json::OrderedJson to_json(const ObjectSummary& s) {
    support::json::OrderedJson out;
    out["key"] = s.key;
    out["size"] = s.size ? support::json::OrderedJson(*s.size) : support::json::OrderedJson(nullptr);
    out["modified_at"] =
        s.modified_at ? support::json::OrderedJson(*s.modified_at) : support::json::OrderedJson(nullptr);
    return out;
}

support::json::DecodeResult<ObjectSummary> object_summary_from_json(const support::json::Json& value) {
    namespace sj = support::json;
    // The first problem ends the decoding, and its message travels up through decode_cursor into
    // the text of the "Invalid S3 cursor" error.
    if (auto ok = sj::expect_object(value, "struct ObjectSummary"); !ok) return std::unexpected(ok.error());
    ObjectSummary s;
    auto key = sj::field<std::string>(value, "key");
    if (!key) return std::unexpected(key.error());
    auto size = sj::field<std::optional<std::uint64_t>>(value, "size");
    if (!size) return std::unexpected(size.error());
    auto time = sj::field<std::optional<std::int64_t>>(value, "modified_at");
    if (!time) return std::unexpected(time.error());
    return ObjectSummary{std::move(*key), *size, *time};
}

} // namespace quillmoor::network::s3::xml
