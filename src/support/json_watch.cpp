#include "support/json_watch.hpp"

#include <set>
#include <utility>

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

} // namespace

std::string NestingTooDeep::message() const { return "recursion limit exceeded"; }

DecodeResult<WatchedParse> parse_watched(std::string_view text) {
    WatchingBuilder builder;
    if (!Json::sax_parse(text.begin(), text.end(), &builder)) return std::unexpected(builder.error());
    return std::move(builder).result();
}

} // namespace quillmoor::support::json
