/*
 * Turns the XML events of a worksheet into positioned, typed cell values. The start of a `c`
 * element fixes the position, type and style and clears the buffers, text events fill them, and
 * the end of the element converts them and calls the sink. Rows and columns are counted from zero
 * and carried from cell to cell, so that cells without a reference can be placed. The first error
 * stops the delivery of cells.
 */
#include "previews/sheets/xlsx_sheet.hpp"

#include <fmt/format.h>

#include "previews/office/numbering.hpp"
#include "previews/sheets/cell_reference.hpp"

namespace quillmoor::previews::sheets {

void XlsxSheetReader::on_start(const office::XmlName& name, const office::XmlAttributes& attributes) {
    if (name.local == "row") {
        auto r = office::read_unsigned<std::uint32_t>(attributes.get_unprefixed("r"));
        // `r="5"` gives row 4; a missing, unreadable or zero number means the row after the last
        // one. The column goes back to -1 so that a first cell without a reference lands in column
        // 0.
        m_row = r && *r > 0 ? std::int64_t{*r} - 1 : m_row + 1;
        m_col = -1;
    } else if (name.local == "c") {
        start_cell(attributes);
    } else if (!m_in_cell) {
        return;
    } else if (name.local == "v") {
        m_in_value = m_has_value = true;
    } else if (name.local == "is") {
        m_in_inline = m_has_value = true;
    } else if (name.local == "rPh") {
        ++m_phonetic_depth;
    } else if (name.local == "t" && m_in_inline && m_phonetic_depth == 0) {
        m_in_inline_text = true;
    }
}

void XlsxSheetReader::on_end(const office::XmlName& name) {
    if (name.local == "c" && m_in_cell)
        end_cell();
    else if (name.local == "v")
        m_in_value = false;
    else if (name.local == "is")
        m_in_inline = false;
    else if (name.local == "t")
        m_in_inline_text = false;
    else if (name.local == "rPh" && m_phonetic_depth > 0)
        --m_phonetic_depth;
}

void XlsxSheetReader::on_text(std::string_view text) {
    if (m_in_value)
        m_value.append(text);
    else if (m_in_inline_text)
        m_inline.append(text);
}

void XlsxSheetReader::on_malformed(std::string_view message) {
    if (!m_error) m_error = std::string(message);
}

void XlsxSheetReader::start_cell(const office::XmlAttributes& attributes) {
    if (auto position = parse_cell_reference(attributes.get_unprefixed("r").value_or(""))) {
        m_row = position->row;
        m_col = position->col;
    } else {
        // `m_row` is still -1 if a cell comes before any row, hence the floor of 0.
        m_row = std::max<std::int64_t>(m_row, 0);
        ++m_col;
    }
    m_type = attributes.get_unprefixed("t").value_or("n");
    m_style = office::read_unsigned<std::uint32_t>(attributes.get_unprefixed("s")).value_or(0);
    m_value.clear();
    m_inline.clear();
    m_in_cell = true;
    m_has_value = false;
}

// Inline text is returned first because it lives in its own buffer. Only values that reach the end
// of the chain are parsed as numbers, and only those can become dates.
CellValue XlsxSheetReader::cell_value() {
    if (m_type == "inlineStr") return m_inline;
    if (!m_has_value) return std::monostate{};
    if (m_type == "s") {
        auto index = office::read_unsigned<std::uint64_t>(m_value);
        if (index) return SharedStringIndex{*index};
        // Setting the error also makes `wants_stop` true and keeps `end_cell` from delivering this
        // cell.
        m_error = fmt::format("Cannot find shared string {}", m_value);
        return std::monostate{};
    }
    if (m_type == "str" || m_type == "d") return m_value;
    if (m_type == "b") return m_value == "1" || m_value == "true";
    if (m_type == "e") {
        if (auto error = cell_error_from_text(m_value)) return *error;
        return m_value;
    }
    if (m_value.empty()) return std::monostate{};
    auto number = parse_number(m_value);
    // Text that does not parse as a number is shown as it stands instead of being lost.
    if (!number) return m_value;
    if (m_context.styles.is_date(m_style)) return ExcelDateTime{*number, m_context.date_1904};
    return *number;
}

void XlsxSheetReader::end_cell() {
    m_in_cell = m_in_value = m_in_inline = m_in_inline_text = false;
    CellValue value = cell_value();
    // The range is checked before the casts: row 4294967296 would otherwise wrap to row 0.
    if (m_error || is_empty(value) || m_row > UINT32_MAX || m_col > UINT32_MAX) return;
    m_sink(static_cast<std::uint32_t>(m_row), static_cast<std::uint32_t>(m_col), std::move(value));
}

} // namespace quillmoor::previews::sheets
