#include "persistence/scopes_filter.hpp"

#include <glib.h>

namespace quillmoor::persistence::scopes {

namespace {

bool is_blank(std::string_view text) {
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return false;
    for (const char* p = text.data(); p < text.data() + text.size(); p = g_utf8_next_char(p))
        if (!g_unichar_isspace(g_utf8_get_char(p))) return false;
    return true;
}

} // namespace

// FIXME: seam for the boolean name-query language of search/boolean. Once it
// lands this becomes: parse(text); no query -> nullopt; a ParseError -> its
// display text; a tree -> compile::compile_node(tree, params) as NameCondition.
// Until then a name query that is not blank is refused rather than ignored,
// so a filter never silently matches more than was asked.
NameQueryResult compile_boolean_name_query(std::string_view text) {
    if (is_blank(text)) return std::optional<NameCondition>{};
    return std::unexpected(std::string("Name queries are not available yet"));
}

} // namespace quillmoor::persistence::scopes
