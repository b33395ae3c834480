#include "support/json_watch.hpp"

#include <algorithm>

namespace quillmoor::support::json {

std::string NestingTooDeep::message() const { return "recursion limit exceeded"; }

Json::parser_callback_t ParseWatch::callback() {
    return [this](int depth, Json::parse_event_t event, Json& parsed) { return on_event(depth, event, parsed); };
}

// The parser gives each event the number of containers open around it (a
// key and a container's end count the container itself).
bool ParseWatch::on_event(int depth, Json::parse_event_t event, const Json& parsed) {
    using Event = Json::parse_event_t;
    const auto level = static_cast<std::size_t>(depth);
    switch (event) {
    case Event::object_start:
    case Event::array_start:
        if (depth >= MAX_NESTING_DEPTH) {
            if (!m_too_deep && level == m_open.size()) m_too_deep = NestingTooDeep{keys_around(level)};
            return false;
        }
        m_open.resize(level);
        m_open.push_back(OpenContainer{event == Event::object_start, {}, {}});
        return true;
    case Event::key: {
        if (level == 0 || level > m_open.size()) return true; // inside a container left out
        m_open.resize(level);
        auto& object = m_open.back();
        const auto& name = parsed.get_ref<const std::string&>();
        if (!object.names.insert(name).second && !m_duplicate)
            m_duplicate = DuplicateField{keys_around(level - 1), name};
        object.current = name;
        return true;
    }
    case Event::object_end:
    case Event::array_end: m_open.resize(std::min(level, m_open.size())); return true;
    default: return true;
    }
}

std::vector<std::string> ParseWatch::keys_around(std::size_t depth) const {
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < depth && i < m_open.size(); ++i)
        if (m_open[i].object) keys.push_back(m_open[i].current);
    return keys;
}

DecodeResult<WatchedParse> parse_watched(std::string_view text) {
    ParseWatch watch;
    Json value = Json::parse(text.begin(), text.end(), watch.callback(), /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::unexpected(std::string("invalid JSON"));
    return WatchedParse{std::move(value), watch.duplicate(), watch.too_deep()};
}

} // namespace quillmoor::support::json
