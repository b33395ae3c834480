// The records read here (MS-XLS 2.4): the workbook globals give the date
// system, the number formats, the cell styles and where each sheet's records
// begin; a sheet's FORMULA records carry their last computed result, with a
// text result in the STRING record that follows, and BOOLERR records hold
// booleans and errors.
#include "previews/sheets/biff_cells.hpp"

#include <optional>
#include <vector>

#include "previews/office/entities.hpp"
#include "previews/sheets/number_formats.hpp"
#include "previews/sheets/xlsb_records.hpp"

namespace quillmoor::previews::sheets {

namespace {

using xlsb::Fields;

enum RecordType : std::uint16_t {
    FORMULA = 0x0006,
    END_OF_STREAM = 0x000A,
    DATE_MODE = 0x0022,
    FILE_PASS = 0x002F,
    BOUND_SHEET = 0x0085,
    CELL_STYLE = 0x00E0,
    BOOL_ERR = 0x0205,
    FORMULA_TEXT = 0x0207,
    NUMBER_FORMAT = 0x041E,
    BEGIN_OF_STREAM = 0x0809,
};
constexpr std::uint16_t BIFF8 = 0x0600, GLOBALS = 0x0005;

struct BiffRecord {
    std::uint16_t type;
    std::string_view payload;
};

// Records one after the other from an offset; a record cut off ends them.
class RecordWalk {
public:
    RecordWalk(std::string_view stream, std::size_t offset) : m_stream(stream), m_offset(offset) {}

    std::optional<BiffRecord> next() {
        if (m_offset > m_stream.size() || m_stream.size() - m_offset < 4) return std::nullopt;
        Fields header(m_stream.substr(m_offset, 4));
        std::uint16_t type = *header.u16(), size = *header.u16();
        if (m_stream.size() - m_offset - 4 < size) return std::nullopt;
        BiffRecord record{type, m_stream.substr(m_offset + 4, size)};
        m_offset += 4 + std::size_t{size};
        return record;
    }

private:
    std::string_view m_stream;
    std::size_t m_offset;
};

// A character count (16 bits, 8 in the short form), a flags byte whose lowest
// bit says two bytes per character, then the characters (Latin-1 when one).
std::optional<std::string> unicode_string(Fields& fields, bool short_count) {
    auto count = short_count ? std::optional<std::uint16_t>(fields.u8()) : fields.u16();
    auto flags = fields.u8();
    if (!count || !flags) return std::nullopt;
    bool wide = (*flags & 1) != 0;
    auto bytes = fields.bytes(std::size_t{*count} * (wide ? 2 : 1));
    if (!bytes) return std::nullopt;
    if (wide) return xlsb::utf16le_to_utf8(*bytes);
    std::string text;
    for (char c : *bytes) office::append_utf8(text, static_cast<unsigned char>(c));
    return text;
}

struct Globals {
    DateStyles styles;
    bool date_1904 = false;
    std::vector<std::pair<std::string, std::uint32_t>> sheets; // name, offset of its first record
};

void read_global(const BiffRecord& record, Globals& globals) {
    Fields fields(record.payload);
    if (record.type == DATE_MODE) {
        globals.date_1904 = fields.u16().value_or(0) == 1;
    } else if (record.type == NUMBER_FORMAT) {
        auto id = fields.u16();
        auto code = unicode_string(fields, false);
        if (id && code) globals.styles.add_format(*id, *code);
    } else if (record.type == CELL_STYLE) {
        fields.skip(2);
        globals.styles.add_cell_style(fields.u16().value_or(0));
    } else if (record.type == BOUND_SHEET) {
        auto offset = fields.u32();
        fields.skip(2);
        auto name = unicode_string(fields, true);
        if (offset && name) globals.sheets.emplace_back(std::move(*name), *offset);
    }
}

// None for a stream that is not BIFF8 or is encrypted.
std::optional<Globals> read_globals(std::string_view stream) {
    RecordWalk walk(stream, 0);
    auto first = walk.next();
    if (!first || first->type != BEGIN_OF_STREAM) return std::nullopt;
    Fields version(first->payload);
    if (version.u16() != BIFF8 || version.u16() != GLOBALS) return std::nullopt;
    Globals globals;
    while (auto record = walk.next()) {
        if (record->type == FILE_PASS) return std::nullopt;
        if (record->type == END_OF_STREAM) break;
        read_global(*record, globals);
    }
    return globals;
}

// The result stored with a formula: a number, or (marked by 0xFFFF in its
// last two bytes) a kind byte with a boolean or error byte beside it; a text
// result comes in the next record.
enum class ResultKind { Value, Text };
struct FormulaResult {
    ResultKind kind = ResultKind::Value;
    CellValue value;
};

FormulaResult formula_result(std::string_view bytes, std::uint16_t style, const Globals& globals) {
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    if (byte(6) != 0xFF || byte(7) != 0xFF) {
        double number = *Fields(bytes).f64();
        if (globals.styles.is_date(style)) return {ResultKind::Value, ExcelDateTime{number, globals.date_1904}};
        return {ResultKind::Value, number};
    }
    switch (byte(0)) {
    case 0: return {ResultKind::Text, std::monostate{}};
    case 1: return {ResultKind::Value, byte(2) != 0};
    case 2:
        if (auto error = cell_error_from_code(byte(2))) return {ResultKind::Value, *error};
        return {};
    default: return {};
    }
}

std::expected<void, std::string> read_sheet(std::string_view stream, std::uint32_t offset, const Globals& globals,
                                            const CellSink& sink) {
    RecordWalk walk(stream, offset);
    int depth = 0;
    std::optional<std::pair<std::uint16_t, std::uint16_t>> awaiting_text;
    while (auto record = walk.next()) {
        if (record->type == BEGIN_OF_STREAM) ++depth;
        if (record->type == END_OF_STREAM && --depth <= 0) return {};
        if (depth != 1 || record->type == BEGIN_OF_STREAM) continue;
        Fields fields(record->payload);
        if (record->type == FORMULA_TEXT && awaiting_text) {
            auto text = unicode_string(fields, false);
            if (text && !text->empty()) sink(awaiting_text->first, awaiting_text->second, std::move(*text));
            awaiting_text.reset();
            continue;
        }
        if (record->type != FORMULA && record->type != BOOL_ERR) continue;
        awaiting_text.reset();
        auto row = fields.u16(), col = fields.u16(), style = fields.u16();
        auto result = record->type == FORMULA ? fields.bytes(8) : fields.bytes(2);
        if (!row || !col || !style || !result) return std::unexpected(std::string("broken cell record"));
        if (record->type == BOOL_ERR) {
            auto value = static_cast<std::uint8_t>((*result)[0]);
            auto error = cell_error_from_code(value);
            if ((*result)[1] == 0)
                sink(*row, *col, value != 0);
            else if (error)
                sink(*row, *col, *error);
            continue;
        }
        auto formula = formula_result(*result, *style, globals);
        if (formula.kind == ResultKind::Text)
            awaiting_text.emplace(*row, *col);
        else if (!is_empty(formula.value))
            sink(*row, *col, std::move(formula.value));
    }
    return {};
}

} // namespace

std::expected<void, std::string> read_biff_extra_cells(std::string_view stream, const std::string& sheet_name,
                                                       const CellSink& sink) {
    auto globals = read_globals(stream);
    if (!globals) return {};
    for (const auto& [name, offset] : globals->sheets)
        if (name == sheet_name) return read_sheet(stream, offset, *globals, sink);
    return std::unexpected("Worksheet '" + sheet_name + "' not found");
}

} // namespace quillmoor::previews::sheets
