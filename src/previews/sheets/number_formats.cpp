/*
 * Decides which cell styles show dates, so that serial dates can be told from plain numbers. A
 * custom format is judged when add_format scans its code, and add_cell_style then records the
 * verdict for the next style index. Custom formats must therefore be added before the styles that
 * use them, or the built-in id ranges decide.
 */
#include "previews/sheets/number_formats.hpp"

#include <cctype>

namespace quillmoor::previews::sheets {

namespace {

bool is_date_letter(char c) {
    switch (std::tolower(static_cast<unsigned char>(c))) {
    case 'd':
    case 'm':
    case 'y':
    case 'h':
    case 's': return true;
    default: return false;
    }
}

// "[h]", "[mm]", "[ss]": elapsed time; "[Red]", "[$-409]" and the rest say nothing.
bool is_elapsed_bracket(std::string_view inside) {
    if (inside.empty()) return false;
    char first = static_cast<char>(std::tolower(static_cast<unsigned char>(inside.front())));
    if (first != 'h' && first != 'm' && first != 's') return false;
    // All letters must be the same: "[hh]" passes, while "[Magenta]", which also starts with an
    // elapsed-time letter, fails.
    for (char c : inside)
        if (std::tolower(static_cast<unsigned char>(c)) != first) return false;
    return true;
}

} // namespace

bool is_builtin_date_format(std::uint32_t id) {
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58) ||
           (id >= 71 && id <= 81);
}

bool is_date_format_code(std::string_view code) {
    for (std::size_t i = 0; i < code.size(); ++i) {
        char c = code[i];
        if (c == '\\' || c == '_' || c == '*') {
            ++i; // the next character is shown (or padded) literally
        } else if (c == '"') {
            auto close = code.find('"', i + 1);
            if (close == std::string_view::npos) return false;
            i = close;
        } else if (c == '[') {
            auto close = code.find(']', i + 1);
            if (close == std::string_view::npos) return false;
            if (is_elapsed_bracket(code.substr(i + 1, close - i - 1))) return true;
            // Other brackets are jumped over whole, so the d in "[Red]" does not count as a day.
            i = close;
        } else if (is_date_letter(c)) {
            return true;
        }
    }
    return false;
}

void DateStyles::add_format(std::uint32_t id, std::string_view code) { m_custom[id] = is_date_format_code(code); }

void DateStyles::add_cell_style(std::uint32_t format_id) {
    // A custom code stored under a built-in id wins over the built-in meaning.
    auto custom = m_custom.find(format_id);
    m_styles.push_back(custom != m_custom.end() ? custom->second : is_builtin_date_format(format_id));
}

bool DateStyles::is_date(std::uint32_t style_index) const {
    // An index past the styles added so far counts as no date.
    return style_index < m_styles.size() && m_styles[style_index];
}

} // namespace quillmoor::previews::sheets
