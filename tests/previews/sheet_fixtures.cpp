/*
 * Builds xlsx, ods and xlsb packages holding only the parts written here. XML parts are joined
 * from strings without escaping, while xlsb parts are byte strings made of little-endian numbers,
 * counted UTF-16 text and records with a type and size in front. In both Excel kinds the workbook
 * refers to sheets by relationship ids, which relationships maps to numbered sheet files, so ids,
 * order and file names must agree. The finished members go through write_zip.
 */
#include "sheet_fixtures.hpp"

#include <bit>

#include <glib.h>

#include "package_fixtures.hpp"

namespace quillmoor::testing {

namespace {

const std::string MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const std::string RELS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

std::string workbook_xml(const XlsxParts& parts) {
    std::string sheets;
    // Ids count from 1 as in relationships: the second name gets sheetId 2 and rId2, which leads
    // to worksheets/sheet2.
    for (std::size_t i = 0; i < parts.sheet_names.size(); ++i)
        sheets += "<sheet name=\"" + parts.sheet_names[i] + "\" sheetId=\"" + std::to_string(i + 1) + "\" r:id=\"rId" +
                  std::to_string(i + 1) + "\"/>";
    return "<workbook xmlns=\"" + MAIN + "\" xmlns:r=\"" + RELS + "\"><workbookPr" +
           (parts.date_1904 ? " date1904=\"1\"" : "") + "/><sheets>" + sheets + "</sheets></workbook>";
}

std::string relationships(std::size_t sheets, const std::string& extension) {
    std::string out = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (std::size_t i = 1; i <= sheets; ++i)
        out += "<Relationship Id=\"rId" + std::to_string(i) + "\" Type=\"" + RELS +
               "/worksheet\" Target=\"worksheets/sheet" + std::to_string(i) + "." + extension + "\"/>";
    return out + "</Relationships>";
}

std::string styles_xml(const XlsxParts& parts) {
    std::string out = "<styleSheet xmlns=\"" + MAIN + "\"><numFmts>";
    for (const auto& [id, code] : parts.custom_formats)
        out += "<numFmt numFmtId=\"" + std::to_string(id) + "\" formatCode=\"" + code + "\"/>";
    // The entry in cellStyleXfs is no cell style: a cell's style number counts in cellXfs alone. A
    // reader that counted this one too would be off by one for every style.
    out += "</numFmts><cellStyleXfs><xf numFmtId=\"14\"/></cellStyleXfs><cellXfs>";
    for (auto id : parts.style_formats) out += "<xf numFmtId=\"" + std::to_string(id) + "\"/>";
    return out + "</cellXfs></styleSheet>";
}

std::string shared_strings_xml(const std::vector<std::string>& strings) {
    std::string out = "<sst xmlns=\"" + MAIN + "\">";
    // A string's position is its index, which a cell of type "s" holds as its value.
    for (const auto& s : strings) out += "<si><t>" + s + "</t></si>";
    return out + "</sst>";
}

} // namespace

void write_xlsx(const std::string& path, const XlsxParts& parts) {
    std::vector<Member> members{
        {"xl/workbook.xml", workbook_xml(parts)},
        {"xl/_rels/workbook.xml.rels", relationships(parts.sheet_names.size(), "xml")},
        {"xl/styles.xml", styles_xml(parts)},
        {"xl/sharedStrings.xml", shared_strings_xml(parts.shared_strings)},
    };
    // Only the first sheet gets the given rows; the others are written empty so that their
    // relationships still lead to a file.
    for (std::size_t i = 1; i <= parts.sheet_names.size(); ++i)
        members.emplace_back("xl/worksheets/sheet" + std::to_string(i) + ".xml",
                             "<worksheet xmlns=\"" + MAIN + "\"><sheetData>" + (i == 1 ? parts.sheet_data : "") +
                                 "</sheetData></worksheet>");
    write_zip(path, members);
}

std::string xlsx_cell(const std::string& ref, const std::string& type, const std::string& value, int style) {
    std::string out = "<c r=\"" + ref + "\"";
    if (!type.empty()) out += " t=\"" + type + "\"";
    if (style >= 0) out += " s=\"" + std::to_string(style) + "\"";
    // An inline string carries its text in its own element; the other types use v, where type "s"
    // expects an index and not the text.
    if (type == "inlineStr") return out + "><is><t>" + value + "</t></is></c>";
    return out + "><v>" + value + "</v></c>";
}

void write_ods(const std::string& path, const std::string& table_xml, const std::string& name) {
    std::string content =
        R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
        R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0">)"
        R"(<office:body><office:spreadsheet><table:table table:name=")" +
        name + "\">" + table_xml +
        R"(</table:table><table:table table:name="Second"/></office:spreadsheet></office:body></office:document-content>)";
    write_zip(path, {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", content}});
}

std::string xlsb_u32(std::uint32_t v) {
    std::string out;
    // Lowest byte first, whatever the byte order of the host: 0x01020304 becomes 04 03 02 01.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
    return out;
}

std::string xlsb_u16(std::uint16_t v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }

std::string xlsb_f64(double value) {
    auto bits = std::bit_cast<std::uint64_t>(value);
    // The low half goes first, so all eight bytes are little-endian: 1.0 ends in F0 3F after six
    // zero bytes.
    return xlsb_u32(static_cast<std::uint32_t>(bits)) + xlsb_u32(static_cast<std::uint32_t>(bits >> 32));
}

std::string xlsb_wide(const std::string& text) {
    glong units = 0;
    // The count in front is in UTF-16 units, not in bytes or characters: "é" gives 1, and a
    // character outside the basic plane gives 2. The text must be valid UTF-8 and ends at its
    // first NUL.
    gunichar2* utf16 = g_utf8_to_utf16(text.c_str(), -1, nullptr, &units, nullptr);
    std::string out = xlsb_u32(static_cast<std::uint32_t>(units));
    for (glong i = 0; i < units; ++i) out += xlsb_u16(utf16[i]);
    g_free(utf16);
    return out;
}

std::string xlsb_cell(std::uint32_t col, std::uint32_t style) { return xlsb_u32(col) + xlsb_u32(style); }

std::string xlsb_record(std::uint32_t type, const std::string& payload) {
    std::string out;
    // A type from 0x80 up takes two bytes, the low seven bits with the high bit set and then the
    // rest: 156 becomes 9C 01. The second byte has no continuation bit, so types must stay below
    // 0x4000.
    if (type < 0x80)
        out.push_back(static_cast<char>(type));
    else
        out += {static_cast<char>((type & 0x7F) | 0x80), static_cast<char>(type >> 7)};
    std::uint32_t size = static_cast<std::uint32_t>(payload.size());
    // The size goes out seven bits at a time, lowest first, the high bit marking that more
    // follows: 300 becomes AC 02. The loop runs at least once, so an empty payload still writes a
    // size of 0.
    do {
        std::uint8_t byte = size & 0x7F;
        size >>= 7;
        out.push_back(static_cast<char>(size ? byte | 0x80 : byte));
    } while (size);
    return out + payload;
}

void write_xlsb(const std::string& path, const XlsbParts& parts) {
    // The two sheets are fixed, and their ids rId1 and rId2 match the two relationships written
    // below.
    std::string workbook = xlsb_record(153, xlsb_u32(parts.date_1904 ? 1 : 0)) +
                           xlsb_record(156, xlsb_u32(0) + xlsb_u32(1) + xlsb_wide("rId1") + xlsb_wide("Binary")) +
                           xlsb_record(156, xlsb_u32(0) + xlsb_u32(2) + xlsb_wide("rId2") + xlsb_wide("Other"));
    std::string strings;
    // The zero byte is built with a count, because a literal holding only a NUL would add nothing.
    for (const auto& s : parts.shared_strings) strings += xlsb_record(19, std::string(1, '\0') + xlsb_wide(s));
    // Declares number format 200 with a date pattern, so listing 200 in style_formats gives a date
    // style.
    std::string styles = xlsb_record(44, xlsb_u16(200) + xlsb_wide("yyyy\\-mm\\-dd")) + xlsb_record(617, xlsb_u32(0));
    // One record per style, in index order, between the 617 and 618 records.
    for (auto id : parts.style_formats) styles += xlsb_record(47, xlsb_u16(0) + xlsb_u16(id) + std::string(12, '\0'));
    styles += xlsb_record(618, "");
    write_zip(path, {{"xl/workbook.bin", workbook},
                     {"xl/_rels/workbook.bin.rels", relationships(2, "bin")},
                     {"xl/sharedStrings.bin", strings},
                     {"xl/styles.bin", styles},
                     {"xl/worksheets/sheet1.bin", parts.sheet_records},
                     {"xl/worksheets/sheet2.bin", ""}});
}

} // namespace quillmoor::testing
