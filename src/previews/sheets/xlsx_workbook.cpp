/*
 * Opens a workbook package, lists its sheets and streams their cells to a sink. Opening reads the
 * workbook part, which must succeed, and then the styles, which may fail without harm to the rest.
 * `read_cells` uses the date system and styles stored then, and yields shared strings as indexes.
 * `resolve_shared_strings` runs afterwards on the cells the caller kept, so only their texts are
 * held.
 */
#include "previews/sheets/xlsx_workbook.hpp"

#include "previews/office/office_package.hpp"
#include "previews/sheets/xlsx_parts.hpp"
#include "previews/sheets/xlsx_sheet.hpp"

namespace quillmoor::previews::sheets {

namespace {

constexpr std::string_view WORKBOOK_PART = "xl/workbook.xml";

// Reads a whole small part into `reader`; a missing part is `missing`.
std::expected<void, std::string> read_part(const office::ZipPackage& package, std::string_view name,
                                           office::XmlHandler& reader) {
    auto member = package.find(name);
    if (!member) return std::unexpected(member.error());
    auto read = office::read_member_xml(*member, reader);
    if (!read) return std::unexpected(read.error());
    return {};
}

} // namespace

// The base folder ends with a slash, and each leading "../" removes its last segment:
// "xl/worksheets/" with "../media/a.png" gives "xl/media/a.png". Going above the package root
// stays at the root. A target with a leading slash ignores the base folder, and the slash is
// dropped because member names have none.
std::string resolve_part_target(std::string_view base_folder, std::string_view target) {
    if (target.starts_with('/')) return std::string(target.substr(1));
    std::string folder(base_folder);
    while (target.starts_with("../")) {
        target.remove_prefix(3);
        auto slash = folder.find_last_of('/', folder.size() >= 2 ? folder.size() - 2 : 0);
        folder = slash == std::string::npos ? "" : folder.substr(0, slash + 1);
    }
    return folder + std::string(target);
}

std::expected<XlsxWorkbook, std::string> XlsxWorkbook::open(platform::sys::Fd file) {
    auto package = office::ZipPackage::open(std::move(file));
    if (!package) return std::unexpected(package.error());
    XlsxWorkbook workbook(std::move(*package));
    if (auto read = workbook.read_workbook_part(); !read) return std::unexpected(read.error());
    workbook.read_styles();
    return workbook;
}

std::expected<void, std::string> XlsxWorkbook::read_workbook_part() {
    WorkbookPartReader workbook;
    if (auto read = read_part(m_package, WORKBOOK_PART, workbook); !read) return read;
    // A failure here is tolerated: sheets whose id finds no target get the conventional member
    // name below, numbered from 1, so the first one becomes "xl/worksheets/sheet1.xml".
    RelationshipsReader relationships;
    (void)read_part(m_package, "xl/_rels/workbook.xml.rels", relationships);
    m_1904 = workbook.date_1904;
    for (std::size_t i = 0; i < workbook.sheets.size(); ++i) {
        const auto& [name, id] = workbook.sheets[i];
        auto target = relationships.targets.find(id);
        std::string member = target != relationships.targets.end()
                                 ? resolve_part_target("xl/", target->second)
                                 : "xl/worksheets/sheet" + std::to_string(i + 1) + ".xml";
        m_sheets.push_back({name, std::move(member)});
    }
    return {};
}

std::expected<SharedStringPicks, std::string>
XlsxWorkbook::resolve_shared_strings(std::vector<PlacedCell>& cells) const {
    SharedStringPicks picks(cells);
    // Without shared-string cells the part is not even looked up.
    if (picks.empty()) return picks;
    // A part that cannot be found is no error yet; `resolve` reports the indexes left without a
    // text.
    if (auto member = m_package.find("xl/sharedStrings.xml")) {
        SharedStringsReader reader(picks);
        auto read = office::read_member_xml(*member, reader);
        if (!read) return std::unexpected(read.error());
    }
    if (auto resolved = picks.resolve(cells); !resolved) return std::unexpected(resolved.error());
    return picks;
}

void XlsxWorkbook::read_styles() {
    StylesReader reader;
    // The styles are taken over only after a complete read; otherwise `m_styles` keeps its default
    // state.
    if (read_part(m_package, "xl/styles.xml", reader)) m_styles = std::move(reader.styles);
}

std::expected<void, std::string> XlsxWorkbook::read_cells(const SheetEntry& sheet, const CellSink& sink) const {
    auto member = m_package.find(sheet.member);
    if (!member) return std::unexpected(member.error());
    // The reader holds references to the context and the sink, so the context is a named local
    // that outlives the reading.
    SheetContext context{m_styles, m_1904};
    XlsxSheetReader reader(context, sink);
    auto read = office::read_member_xml(*member, reader);
    if (!read) return std::unexpected(read.error());
    // The reader records errors of its own, such as a shared string index that is no number, so a
    // successful `read` is not enough.
    if (reader.error()) return std::unexpected(*reader.error());
    return {};
}

} // namespace quillmoor::previews::sheets
