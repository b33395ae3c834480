#include "support/json_watch.hpp"

#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace quillmoor::support::json {

namespace {

// Builds the value from the parser's events, watching for members given
// twice and skipping whatever lies past the depth bound. nlohmann's own
// filtering callback would do the skipping too, but it searches a container
// for the left-out value each time a child object ends, which makes a long
// list of objects cost the square of its length.
class WatchingBuilder {
public:
    bool null() { return place(nullptr); }
    bool boolean(bool value) { return place(value); }
    bool number_integer(Json::number_integer_t value) { return place(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return place(value); }
    bool number_float(Json::number_float_t value, const Json::string_t& literal) {
        if (m_skipped_depth == 0 && m_open.size() == 1 && m_open.front().value->is_object())
            m_root_float_literals[m_open.front().key] = literal;
        return place(value);
    }
    bool string(Json::string_t& value) { return place(std::move(value)); }
    bool binary(Json::binary_t& value) { return place(Json::binary(std::move(value))); }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(Json::string_t& name) {
        if (m_skipped_depth > 0) return true;
        auto& object = m_open.back();
        if (!object.names.insert(name).second && !m_duplicate)
            m_duplicate = DuplicateField{keys_around(m_open.size() - 1), name};
        object.key = std::move(name);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const Json::exception& error) {
        m_error = error.what();
        return false;
    }

    WatchedParse result() && {
        return {std::move(m_root), std::move(m_duplicate), std::move(m_too_deep), std::move(m_root_float_literals)};
    }
    const std::string& error() const { return m_error; }

private:
    struct OpenContainer {
        Json* value;
        std::set<std::string> names;
        std::string key;
    };

    // Puts a value where the reader stands: the root, the end of the open
    // list, or the open object's current member (the last of a repeated one
    // wins). The open containers' addresses stay valid: none of them grows
    // while a child is open.
    Json* put(Json value) {
        if (m_open.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        auto& parent = m_open.back();
        if (parent.value->is_array()) {
            parent.value->push_back(std::move(value));
            return &parent.value->back();
        }
        auto& slot = (*parent.value)[parent.key];
        slot = std::move(value);
        return &slot;
    }

    bool place(Json value) {
        if (m_skipped_depth == 0) put(std::move(value));
        return true;
    }

    bool open(Json container) {
        if (m_skipped_depth > 0 || m_open.size() >= static_cast<std::size_t>(MAX_NESTING_DEPTH)) {
            if (m_skipped_depth++ == 0 && !m_too_deep) m_too_deep = NestingTooDeep{keys_around(m_open.size())};
            return true;
        }
        m_open.push_back(OpenContainer{put(std::move(container)), {}, {}});
        return true;
    }

    bool close() {
        if (m_skipped_depth > 0)
            --m_skipped_depth;
        else
            m_open.pop_back();
        return true;
    }

    // The current member names of the first `count` open objects.
    std::vector<std::string> keys_around(std::size_t count) const {
        std::vector<std::string> keys;
        for (std::size_t i = 0; i < count; ++i)
            if (m_open[i].value->is_object()) keys.push_back(m_open[i].key);
        return keys;
    }

    Json m_root;
    std::vector<OpenContainer> m_open;
    std::size_t m_skipped_depth = 0;
    std::optional<DuplicateField> m_duplicate;
    std::optional<NestingTooDeep> m_too_deep;
    std::map<std::string, std::string> m_root_float_literals;
    std::string m_error;
};

std::optional<unsigned> escaped_unit(std::string_view text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
    unsigned unit = 0;
    for (char c : text.substr(at + 2, 4)) {
        unit <<= 4;
        if (c >= '0' && c <= '9')
            unit |= static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            unit |= static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            unit |= static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
    }
    return unit;
}

bool is_high_surrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Where the text holds a \u escape of a lone surrogate half. Escapes are
// read in order, so an escaped backslash before "u" is no escape; outside
// strings a backslash is no JSON at all, and stays none after the change.
std::vector<std::size_t> lone_surrogate_escapes(std::string_view text) {
    std::vector<std::size_t> found;
    for (std::size_t at = text.find('\\'); at != std::string_view::npos; at = text.find('\\', at)) {
        auto unit = escaped_unit(text, at);
        if (!unit) {
            at += 2;
            continue;
        }
        if (is_high_surrogate(*unit)) {
            auto next = escaped_unit(text, at + 6);
            if (next && is_low_surrogate(*next)) {
                at += 12;
                continue;
            }
            found.push_back(at);
        } else if (is_low_surrogate(*unit)) {
            found.push_back(at);
        }
        at += 6;
    }
    return found;
}

DecodeResult<WatchedParse> parse_as_given(std::string_view text) {
    WatchingBuilder builder;
    if (!Json::sax_parse(text.begin(), text.end(), &builder)) return std::unexpected(builder.error());
    return std::move(builder).result();
}

} // namespace

std::string NestingTooDeep::message() const { return "recursion limit exceeded"; }

// The replacement escape is as long as the one it replaces, so the copy is
// made only for text that holds one, and nothing else in it moves.
DecodeResult<WatchedParse> parse_watched(std::string_view text, LoneSurrogates lone) {
    if (lone == LoneSurrogates::Refuse) return parse_as_given(text);
    auto lone_at = lone_surrogate_escapes(text);
    if (lone_at.empty()) return parse_as_given(text);
    std::string replaced(text);
    for (std::size_t at : lone_at) replaced.replace(at, 6, "\\ufffd");
    return parse_as_given(replaced);
}

} // namespace quillmoor::support::json
