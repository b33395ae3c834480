/*
 * Feeds on XML start, end and text events and gathers what the workbook code needs from the small
 * package parts: relationship targets, the sheet list, wanted shared strings and cell number
 * formats. Each reader fills its result while the part is parsed, so the caller uses the result
 * after the reading ends. The shared string reader also counts items, since a cell refers to its
 * string by position alone.
 */
#include "previews/sheets/xlsx_parts.hpp"

#include "previews/office/numbering.hpp"

namespace quillmoor::previews::sheets {

using office::read_unsigned;

bool xml_true(std::optional<std::string_view> value) { return value == "1" || value == "true"; }

void RelationshipsReader::on_start(const office::XmlName& name, const office::XmlAttributes& attributes) {
    if (name.local != "Relationship") return;
    auto id = attributes.get("Id"), target = attributes.get("Target");
    // `emplace` keeps the first target when an id appears twice.
    if (id && target) targets.emplace(*id, *target);
}

void WorkbookPartReader::on_start(const office::XmlName& name, const office::XmlAttributes& attributes) {
    if (name.local == "workbookPr") date_1904 = xml_true(attributes.get("date1904"));
    if (name.local != "sheet") return;
    auto sheet_name = attributes.get("name"), id = attributes.get("id");
    if (sheet_name) sheets.emplace_back(*sheet_name, id.value_or(""));
}

void SharedStringsReader::on_start(const office::XmlName& name, const office::XmlAttributes&) {
    if (name.local == "si") {
        m_current.clear();
        m_in_item = true;
        // Decided once per item, so the text of unwanted items is dropped as it arrives.
        m_wanted = m_picks.wants(m_index);
    } else if (name.local == "rPh") {
        ++m_phonetic_depth;
    } else if (name.local == "t" && m_in_item && m_phonetic_depth == 0) {
        m_in_text = true;
    }
}

void SharedStringsReader::on_end(const office::XmlName& name) {
    if (name.local == "t")
        m_in_text = false;
    else if (name.local == "rPh" && m_phonetic_depth > 0)
        --m_phonetic_depth;
    else if (name.local == "si" && m_in_item) {
        if (m_wanted) m_picks.keep(m_index, std::move(m_current));
        m_current.clear();
        m_in_item = m_wanted = false;
        // Unwanted items advance the index too; skipping them would shift every later string.
        ++m_index;
    }
}

void SharedStringsReader::on_text(std::string_view text) {
    if (m_in_text && m_wanted) m_current.append(text);
}

void StylesReader::on_start(const office::XmlName& name, const office::XmlAttributes& attributes) {
    if (name.local == "numFmt") {
        auto id = read_unsigned<std::uint32_t>(attributes.get("numFmtId"));
        if (id) styles.add_format(*id, attributes.get("formatCode").value_or(""));
    } else if (name.local == "cellXfs") {
        m_in_cell_styles = true;
    } else if (name.local == "xf" && m_in_cell_styles) {
        // An `xf` without a usable format id still adds an entry, 0, because cells name their
        // style by its position in `cellXfs`. The `xf` elements of other lists are ignored for the
        // same reason.
        styles.add_cell_style(read_unsigned<std::uint32_t>(attributes.get("numFmtId")).value_or(0));
    }
}

void StylesReader::on_end(const office::XmlName& name) {
    if (name.local == "cellXfs") m_in_cell_styles = false;
}

} // namespace quillmoor::previews::sheets
