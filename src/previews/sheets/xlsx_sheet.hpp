#pragma once

#include <optional>
#include <string>
#include <vector>

#include "previews/office/xml_reader.hpp"
#include "previews/sheets/grid.hpp"
#include "previews/sheets/number_formats.hpp"

namespace quillmoor::previews::sheets {

// What a worksheet's cells are read against.
struct SheetContext {
    const DateStyles& styles;
    bool date_1904 = false;
};

// Turns the `c` elements of a worksheet part into cells for a sink. A cell
// without a reference follows the one before it in its row.
class XlsxSheetReader final : public office::XmlHandler {
public:
    XlsxSheetReader(const SheetContext& context, const CellSink& sink) : m_context(context), m_sink(sink) {}

    void on_start(const office::XmlName& name, const office::XmlAttributes& attributes) override;
    void on_end(const office::XmlName& name) override;
    void on_text(std::string_view text) override;
    bool wants_stop() const override { return m_error.has_value(); }
    void on_malformed(std::string_view message) override;

    // The first error met (a malformed part, a shared string index that is no number).
    const std::optional<std::string>& error() const { return m_error; }

private:
    void start_cell(const office::XmlAttributes& attributes);
    void end_cell();
    CellValue cell_value();

    const SheetContext& m_context;
    const CellSink& m_sink;
    std::optional<std::string> m_error;
    std::int64_t m_row = -1, m_col = -1;
    std::string m_type, m_value, m_inline;
    std::uint32_t m_style = 0;
    bool m_in_cell = false, m_has_value = false, m_in_value = false, m_in_inline = false, m_in_inline_text = false;
    int m_phonetic_depth = 0;
};

} // namespace quillmoor::previews::sheets
