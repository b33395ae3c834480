// Excel binary workbooks (.xlsb): the workbook, shared-string, style and
// sheet parts are record streams (MS-XLSB); the relationships are XML.
#include <fmt/format.h>

#include "platform/file_io.hpp"
#include "previews/office/office_package.hpp"
#include "previews/sheets/number_formats.hpp"
#include "previews/sheets/shared_strings.hpp"
#include "previews/sheets/sheet_source.hpp"
#include "previews/sheets/xlsb_records.hpp"
#include "previews/sheets/xlsx_parts.hpp"
#include "previews/sheets/xlsx_workbook.hpp"

namespace quillmoor::previews::sheets {

namespace {

using xlsb::Fields;
using xlsb::Record;
using xlsb::RecordReader;

// Record types (MS-XLSB 2.3.2) the preview reads.
enum RecordType : std::uint32_t {
    ROW_HEADER = 0,
    CELL_BLANK = 1,
    // The values from here to FORMULA_ERROR run without a gap, and read_cells tests them as a
    // range. CELL_BLANK lies just outside it, so blank cells are passed over.
    CELL_RK = 2,
    CELL_ERROR = 3,
    CELL_BOOL = 4,
    CELL_REAL = 5,
    CELL_STRING = 6,
    CELL_SHARED_STRING = 7,
    FORMULA_STRING = 8,
    FORMULA_NUMBER = 9,
    FORMULA_BOOL = 10,
    FORMULA_ERROR = 11,
    NUMBER_FORMAT = 44,
    CELL_STYLE = 47,
    WORKBOOK_PROPERTIES = 153,
    SHEET_BUNDLE = 156,
    BEGIN_CELL_STYLES = 617,
    END_CELL_STYLES = 618,
};

// Calls `each` for every record of a part; stops at the first failure.
template <class F>
std::expected<void, std::string> for_each_record(const office::ZipPackage& package, const std::string& part, F&& each) {
    // A part that is not in the package is an error here; read_styles chooses to ignore it.
    auto member = package.find(part);
    if (!member) return std::unexpected(member.error());
    RecordReader reader(std::move(*member));
    for (;;) {
        auto record = reader.next();
        if (!record) return std::unexpected(record.error());
        if (!*record) return {};
        // The record's payload is valid only during this call, so a callback has to copy whatever
        // it wants to keep.
        if (auto done = each(**record); !done) return done;
    }
}

struct WorkbookInfo {
    std::vector<SheetEntry> sheets;
    // Handed on with each date value, since the same serial number means a different day in the
    // 1904 system.
    bool date_1904 = false;
};

std::expected<WorkbookInfo, std::string> read_workbook(const office::ZipPackage& package) {
    RelationshipsReader relationships;
    // Read before the workbook part because the sheet entries refer to their parts by relationship
    // id. A failure is ignored, as the sheets then fall back to numbered part names.
    if (auto rels = package.find("xl/_rels/workbook.bin.rels")) (void)office::read_member_xml(*rels, relationships);
    WorkbookInfo info;
    auto read =
        for_each_record(package, "xl/workbook.bin", [&](const Record& record) -> std::expected<void, std::string> {
            Fields fields(record.payload);
            if (record.type == WORKBOOK_PROPERTIES) info.date_1904 = (fields.u32().value_or(0) & 1) != 0;
            if (record.type != SHEET_BUNDLE) return {};
            // Steps over the fixed fields ahead of the two strings, which have to be read in this
            // order: id, then name.
            fields.skip(8);
            auto id = fields.wide_string();
            auto name = fields.wide_string();
            // Sheets are looked up by name, so an entry without a readable one fails the opening
            // of the workbook.
            if (!name) return std::unexpected(std::string("broken sheet entry in the workbook"));
            // Without a matching relationship the part name comes from the sheet's position: with
            // two sheets already listed, the next gets "xl/worksheets/sheet3.bin".
            auto target = id ? relationships.targets.find(*id) : relationships.targets.end();
            std::string member = target != relationships.targets.end()
                                     ? resolve_part_target("xl/", target->second)
                                     : fmt::format("xl/worksheets/sheet{}.bin", info.sheets.size() + 1);
            info.sheets.push_back({*name, std::move(member)});
            return {};
        });
    if (!read) return std::unexpected(read.error());
    return info;
}

// Does not report failure: if the styles part is absent or breaks off, whatever was gathered up to
// then is returned, and the cells can still be read.
DateStyles read_styles(const office::ZipPackage& package) {
    DateStyles styles;
    bool in_cell_styles = false;
    (void)for_each_record(package, "xl/styles.bin", [&](const Record& record) -> std::expected<void, std::string> {
        Fields fields(record.payload);
        if (record.type == NUMBER_FORMAT) {
            auto id = fields.u16();
            auto code = fields.wide_string();
            if (id && code) styles.add_format(*id, *code);
        } else if (record.type == BEGIN_CELL_STYLES || record.type == END_CELL_STYLES) {
            // Style records may also occur outside this section. Cells refer to the ones inside it
            // by position, so adding others would shift the numbering.
            in_cell_styles = record.type == BEGIN_CELL_STYLES;
        } else if (record.type == CELL_STYLE && in_cell_styles) {
            fields.skip(2);
            // A record that is too short still adds an entry, with format 0, so the styles after
            // it keep their positions.
            styles.add_cell_style(fields.u16().value_or(0));
        }
        return {};
    });
    return styles;
}

class XlsbSource final : public SheetSource {
public:
    // The styles are read from m_package because the parameter has already been moved from. This
    // depends on m_package being declared before m_styles, as members are initialised in
    // declaration order.
    XlsbSource(office::ZipPackage package, WorkbookInfo info)
        : m_package(std::move(package)), m_info(std::move(info)), m_styles(read_styles(m_package)) {}

    std::vector<std::string> sheet_names() const override {
        std::vector<std::string> names;
        for (const auto& sheet : m_info.sheets) names.push_back(sheet.name);
        return names;
    }

    std::expected<void, std::string> read_sheet(const std::string& name, FullWindow& window) override {
        for (const auto& sheet : m_info.sheets)
            if (sheet.name == name) {
                // The cells come first because the picks are built from the indices they hold.
                // Without such indices the shared-string part is not opened at all. If two sheets
                // share a name, the first is read.
                if (auto read = read_cells(sheet.member, window); !read) return read;
                SharedStringPicks picks(window.cells());
                if (!picks.empty()) xlsb::read_shared_strings(m_package, picks);
                return picks.resolve(window.cells());
            }
        return std::unexpected("Worksheet '" + name + "' not found");
    }

private:
    std::expected<void, std::string> read_cells(const std::string& part, FullWindow& window) const {
        // Cell records carry a column but no row, so the row from the latest header is held here
        // across records. A header too short to read leaves it unchanged.
        std::uint32_t row = 0;
        return for_each_record(m_package, part, [&](const Record& record) -> std::expected<void, std::string> {
            Fields fields(record.payload);
            if (record.type == ROW_HEADER) {
                row = fields.u32().value_or(row);
                return {};
            }
            if (record.type < CELL_RK || record.type > FORMULA_ERROR) return {};
            auto col = fields.u32();
            auto style = fields.u32();
            if (!col || !style) return std::unexpected(std::string("broken cell record"));
            // The style is the low 24 bits of its field: 0x01000005 means style 5. The column and
            // style must already be consumed, since cell_value reads on from there.
            auto value = cell_value(record.type, fields, *style & 0xFFFFFF);
            if (!value) return std::unexpected(value.error());
            window.add(row, *col, std::move(*value));
            return {};
        });
    }

    // The file stores dates as plain numbers, so the cell's style alone tells the two apart.
    CellValue number(double value, std::uint32_t style) const {
        if (m_styles.is_date(style)) return ExcelDateTime{value, m_info.date_1904};
        return value;
    }

    // Reads the value that follows the column and style. A case that finds too few bytes breaks
    // out of the switch and ends in the error at the bottom, which stops the reading of the sheet.
    std::expected<CellValue, std::string> cell_value(std::uint32_t type, Fields& fields, std::uint32_t style) const {
        switch (type) {
        case CELL_RK: {
            auto rk = fields.u32();
            if (rk) return number(xlsb::rk_value(*rk), style);
            break;
        }
        case CELL_REAL:
        case FORMULA_NUMBER:
            if (auto real = fields.f64()) return number(*real, style);
            break;
        case CELL_BOOL:
        case FORMULA_BOOL:
            if (auto flag = fields.u8()) return CellValue(*flag != 0);
            break;
        case CELL_ERROR:
        case FORMULA_ERROR:
            if (auto code = fields.u8()) {
                if (auto error = cell_error_from_code(*code)) return *error;
                // An unknown error code gives an empty cell instead of failing the whole sheet.
                return CellValue(std::monostate{});
            }
            break;
        case CELL_STRING:
        case FORMULA_STRING:
            if (auto text = fields.wide_string()) return CellValue(std::move(*text));
            break;
        case CELL_SHARED_STRING:
            // Holds just the index for now; read_sheet puts the text in its place after the last
            // cell.
            if (auto index = fields.u32()) return CellValue(SharedStringIndex{*index});
            break;
        default: return CellValue(std::monostate{});
        }
        return std::unexpected(std::string("broken cell record"));
    }

    office::ZipPackage m_package;
    WorkbookInfo m_info;
    DateStyles m_styles;
};

} // namespace

std::expected<SheetSourcePtr, std::string> open_xlsb_source(const std::string& path) {
    auto file = platform::file_io::open_for_reading(path);
    if (!file) return std::unexpected(file.error().message);
    auto package = office::ZipPackage::open(std::move(*file));
    if (!package) return std::unexpected(package.error());
    // Reads the workbook part while the package is still owned here, before both move into the
    // source. Its failure also rejects packages without that part, which lets open_with_detection
    // go on to the next reader.
    auto info = read_workbook(*package);
    if (!info) return std::unexpected(info.error());
    return std::make_unique<XlsbSource>(std::move(*package), std::move(*info));
}

} // namespace quillmoor::previews::sheets
