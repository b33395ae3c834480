#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillmoor::previews::sheets {

// Whether a built-in number format id shows dates or times.
bool is_builtin_date_format(std::uint32_t id);

// Whether a custom format code shows dates or times: a d, m, y, h or s outside
// quotes, escapes and brackets, or an elapsed-time bracket such as [h].
bool is_date_format_code(std::string_view code);

// The styles of one workbook: which cell style indexes show dates.
class DateStyles {
public:
    // Adds a custom format code under its id.
    void add_format(std::uint32_t id, std::string_view code);
    // Appends the next cell style, which uses number format `format_id`.
    void add_cell_style(std::uint32_t format_id);
    bool is_date(std::uint32_t style_index) const;

private:
    std::unordered_map<std::uint32_t, bool> m_custom;
    std::vector<bool> m_styles;
};

} // namespace quillmoor::previews::sheets
