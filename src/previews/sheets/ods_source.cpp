// OpenDocument spreadsheets (.ods): the tables of content.xml, with repeated
// rows and columns taken as blocks so that a file declaring a million empty
// or equal rows is read in proportion to its bytes, not its repeats.
#include <algorithm>

#include "platform/file_io.hpp"
#include "previews/office/numbering.hpp"
#include "previews/office/office_package.hpp"
#include "previews/office/xml_reader.hpp"
#include "previews/sheets/sheet_source.hpp"

namespace quillmoor::previews::sheets {

namespace {

using office::XmlAttributes;
using office::XmlName;

// A count that is missing or zero, or that cannot be read, is taken as 1, so the position moves on
// by at least one.
std::uint32_t repeats(const XmlAttributes& attributes, std::string_view name) {
    auto n = office::read_unsigned<std::uint32_t>(attributes.get(name));
    return n && *n > 0 ? *n : 1;
}

// The names of the top-level tables, in order.
class TableNames final : public office::XmlHandler {
public:
    void on_start(const XmlName& name, const XmlAttributes& attributes) override {
        // The depth counts open tables, so a table nested in a cell adds no name; a top-level
        // table without a name still gets an empty entry.
        if (name.local == "table" && m_depth++ == 0) names.emplace_back(attributes.get("name").value_or(""));
    }
    void on_end(const XmlName& name) override {
        if (name.local == "table" && m_depth > 0) --m_depth;
    }
    void on_text(std::string_view) override {}
    std::vector<std::string> names;

private:
    int m_depth = 0;
};

// A run of equal cells in the row being read, held back until the row closes.
struct PendingCell {
    std::uint32_t col, count;
    CellValue value;
};

// The cells of one table, handed to a window row by row.
class TableCells final : public office::XmlHandler {
public:
    TableCells(std::string table, FullWindow& window) : m_table(std::move(table)), m_window(window) {}

    void on_start(const XmlName& name, const XmlAttributes& attributes) override {
        if (name.local == "table") {
            // Only the first top-level table of the wanted name is read; m_done keeps a later
            // namesake out.
            if (m_depth++ == 0) m_active = attributes.get("name") == m_table && !m_done;
            return;
        }
        // At depth 2 or more the elements belong to a table inside a cell, and its rows and cells
        // must not disturb the outer position.
        if (!m_active || m_depth != 1) return;
        if (name.local == "table-row")
            start_row(attributes);
        else if (name.local == "table-cell" || name.local == "covered-table-cell")
            start_cell(attributes);
        else if (m_in_cell)
            text_element(name, attributes);
    }

    void on_end(const XmlName& name) override {
        if (name.local == "table" && m_depth > 0) {
            if (--m_depth == 0 && m_active) m_active = false, m_done = true;
        } else if (!m_active || m_depth != 1) {
        } else if (name.local == "table-row") {
            end_row();
        } else if (name.local == "table-cell" || name.local == "covered-table-cell") {
            end_cell();
        } else if (name.local == "p" && m_in_cell) {
            m_in_paragraph = false;
        }
    }

    void on_text(std::string_view text) override {
        if (m_in_paragraph) m_text.append(text);
    }

    // Turns true once the wanted table has closed, which lets the XML reader leave the rest of
    // content.xml unread.
    bool wants_stop() const override { return m_done; }

private:
    void start_row(const XmlAttributes& attributes) {
        m_row_repeat = repeats(attributes, "number-rows-repeated");
        m_col = 0;
        m_pending.clear();
    }

    void end_row() {
        // Each run goes over as one block: a run of 3 columns in a row repeated 5 times is a
        // single call covering 15 cells.
        for (const auto& cell : m_pending) m_window.add_block(m_row, m_row_repeat, cell.col, cell.count, cell.value);
        m_pending.clear();
        // Rows without values move the position on too, so later rows keep their true place; at
        // the top of the 32-bit range the position stays put.
        m_row = saturating_add(m_row, m_row_repeat);
    }

    void start_cell(const XmlAttributes& attributes) {
        m_in_cell = true;
        m_col_repeat = repeats(attributes, "number-columns-repeated");
        m_type = attributes.get("value-type").value_or("");
        m_attribute_value = std::string(attributes.get(value_attribute(m_type)).value_or(""));
        // A text cell may carry string-value, which value() then prefers to the paragraphs. Its
        // presence is recorded apart from the text, because an empty string-value still counts.
        m_has_string_value = m_type == "string" && attributes.get("string-value").has_value();
        if (m_has_string_value) m_attribute_value = std::string(*attributes.get("string-value"));
        m_text.clear();
        m_paragraphs = 0;
    }

    static std::string_view value_attribute(std::string_view type) {
        if (type == "date") return "date-value";
        if (type == "time") return "time-value";
        if (type == "boolean") return "boolean-value";
        return "value";
    }

    // Paragraphs join with line feeds; text:s, text:tab and text:line-break stand for their characters.
    void text_element(const XmlName& name, const XmlAttributes& attributes) {
        if (name.local == "p") {
            // The line feed goes before each paragraph but the first, so an empty paragraph
            // between "a" and "b" leaves two line feeds between them.
            if (m_paragraphs++ > 0) m_text += "\n";
            m_in_paragraph = true;
        } else if (m_in_paragraph && name.local == "s") {
            m_text.append(repeats(attributes, "c"), ' ');
        } else if (m_in_paragraph && name.local == "tab") {
            m_text += "\t";
        } else if (m_in_paragraph && name.local == "line-break") {
            m_text += "\n";
        }
    }

    // Chooses by the declared type first. Numeric types parse the value attribute, so "1.5" gives
    // the double 1.5, and fall back to the paragraph text when it is no number; dates and times
    // stay the stored text.
    CellValue value() const {
        if (m_type == "float" || m_type == "percentage" || m_type == "currency") {
            if (auto number = parse_number(m_attribute_value)) return *number;
            return m_text;
        }
        if (m_type == "boolean") return m_attribute_value == "true" || m_attribute_value == "1";
        if (m_type == "date" || m_type == "time") return m_attribute_value;
        if (m_has_string_value) return m_attribute_value;
        // An untyped cell counts only if it has text, so one with a blank paragraph stays empty,
        // while a typed cell keeps its empty text and still widens the used range.
        if (m_paragraphs > 0 && (!m_type.empty() || !m_text.empty())) return m_text;
        return std::monostate{};
    }

    void end_cell() {
        CellValue cell = value();
        // Empty runs are not stored but still move the column on, so a value after 1000 empty
        // columns lands at column 1000.
        if (!is_empty(cell)) m_pending.push_back({m_col, m_col_repeat, std::move(cell)});
        m_col = saturating_add(m_col, m_col_repeat);
        m_in_cell = m_in_paragraph = false;
    }

    std::string m_table;
    FullWindow& m_window;
    int m_depth = 0;
    bool m_active = false, m_done = false, m_in_cell = false, m_in_paragraph = false, m_has_string_value = false;
    std::uint32_t m_row = 0, m_col = 0, m_row_repeat = 1, m_col_repeat = 1;
    int m_paragraphs = 0;
    std::string m_type, m_attribute_value, m_text;
    std::vector<PendingCell> m_pending;
};

class OdsSource final : public SheetSource {
public:
    OdsSource(office::ZipPackage package, std::vector<std::string> names)
        : m_package(std::move(package)), m_names(std::move(names)) {}

    std::vector<std::string> sheet_names() const override { return m_names; }

    // Parses content.xml again on each call, since only the table names were kept when the source
    // was opened. A name that matches no table leaves the window as it was and is no error.
    std::expected<void, std::string> read_sheet(const std::string& name, FullWindow& window) override {
        auto member = m_package.find("content.xml");
        if (!member) return std::unexpected(member.error());
        TableCells reader(name, window);
        auto read = office::read_member_xml(*member, reader);
        if (!read) return std::unexpected(read.error());
        return {};
    }

private:
    office::ZipPackage m_package;
    std::vector<std::string> m_names;
};

} // namespace

// Reads content.xml once for its table names, so a package without that member, or one whose XML
// cannot be read, is refused here and not at the first sheet.
std::expected<SheetSourcePtr, std::string> open_ods_source(const std::string& path) {
    auto file = platform::file_io::open_for_reading(path);
    if (!file) return std::unexpected(file.error().message);
    auto package = office::ZipPackage::open(std::move(*file));
    if (!package) return std::unexpected(package.error());
    auto content = package->find("content.xml");
    if (!content) return std::unexpected(content.error());
    TableNames names;
    if (auto read = office::read_member_xml(*content, names); !read) return std::unexpected(read.error());
    return std::make_unique<OdsSource>(std::move(*package), std::move(names.names));
}

} // namespace quillmoor::previews::sheets
