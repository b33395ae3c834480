/*
 * Generates large documents for preview benchmarks: a workbook zipped with libarchive, a noisy
 * JPEG and a long PDF drawn with cairo. Each maker puts its parameters in the file name and
 * returns a file that already exists without rewriting it. After a change to the generated
 * content, old fixtures must therefore be deleted or named differently. Fixed random seeds keep
 * the content repeatable between runs.
 */
#include "preview_fixtures.hpp"

#include <filesystem>
#include <random>

#include <archive.h>
#include <archive_entry.h>
#include <cairo-pdf.h>
#include <fmt/format.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/private_temp.hpp"

namespace quillmoor::bench {

namespace {

std::filesystem::path fixture_dir() {
    auto base = platform::private_temp_dir();
    auto dir = (base ? *base : std::filesystem::temp_directory_path()) / "bench-previews";
    std::filesystem::create_directories(dir);
    return dir;
}

void add_member(archive* a, const std::string& name, const std::string& content) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, name.c_str());
    // The size goes into the entry before its header is written, because libarchive limits the
    // data that follows to that size.
    archive_entry_set_size(entry, static_cast<la_int64_t>(content.size()));
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_write_header(a, entry);
    archive_write_data(a, content.data(), content.size());
    archive_entry_free(entry);
}

std::string sheet_rows(std::uint64_t rows) {
    std::mt19937_64 random(42);
    std::string out;
    out.reserve(rows * 160);
    for (std::uint64_t r = 1; r <= rows; ++r) {
        // Column B uses style 1, the second xf in styles.xml, which shows its numbers as dates.
        // Column C holds indices from 0 to 999 into the shared strings, so write_xlsx must supply
        // at least 1000 of them.
        out += fmt::format(
            "<row r=\"{}\"><c r=\"A{}\"><v>{}</v></c><c r=\"B{}\" s=\"1\"><v>{}</v></c>"
            "<c r=\"C{}\" t=\"s\"><v>{}</v></c><c r=\"D{}\"><v>{:.4f}</v></c><c r=\"E{}\"><v>{}</v></c></row>",
            r, r, random() % 1000000, r, 40000 + random() % 8000, r, random() % 1000, r, (random() % 10000000) / 7.0, r,
            random());
    }
    return out;
}

void write_xlsx(const std::string& path, std::uint64_t rows) {
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_open_filename(a, path.c_str());
    const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    add_member(a, "xl/workbook.xml",
               "<workbook xmlns=\"" + main +
                   "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                   "<sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
    // The id rId1 ties the sheet named in the workbook to its part, so it must be the same in both
    // members.
    add_member(a, "xl/_rels/workbook.xml.rels",
               "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
               "<Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>");
    add_member(a, "xl/styles.xml",
               "<styleSheet xmlns=\"" + main +
                   "\"><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs></styleSheet>");
    std::string strings = "<sst xmlns=\"" + main + "\">";
    for (int i = 0; i < 1000; ++i) strings += fmt::format("<si><t>label number {}</t></si>", i);
    add_member(a, "xl/sharedStrings.xml", strings + "</sst>");
    add_member(a, "xl/worksheets/sheet1.xml",
               "<worksheet xmlns=\"" + main + "\"><sheetData>" + sheet_rows(rows) + "</sheetData></worksheet>");
    // Closing writes the zip's central directory, without which the workbook cannot be read.
    archive_write_close(a);
    archive_write_free(a);
}

} // namespace

// Writes a small probe first to learn the compressed bytes per row, then the
// workbook at the row count that lands just under the target.
std::string large_xlsx(std::uint64_t target_bytes) {
    auto path = (fixture_dir() / fmt::format("large-{}.xlsx", target_bytes)).string();
    if (std::filesystem::exists(path)) return path;
    auto probe = (fixture_dir() / "probe.xlsx").string();
    write_xlsx(probe, 100000);
    double per_row = static_cast<double>(std::filesystem::file_size(probe)) / 100000;
    std::filesystem::remove(probe);
    // The 3 % held back allows for rows that compress less well than the probe's. If the probe
    // took 80 bytes a row, a target of 100,000,000 bytes would give 1,212,500 rows.
    write_xlsx(path, static_cast<std::uint64_t>(target_bytes * 0.97 / per_row));
    return path;
}

std::string large_jpeg(int width, int height) {
    auto path = (fixture_dir() / fmt::format("photo-{}x{}.jpg", width, height)).string();
    if (std::filesystem::exists(path)) return path;
    GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    guchar* pixels = gdk_pixbuf_get_pixels(image);
    // Rows may be padded beyond width * 3 bytes, so each row is found by the stride.
    int stride = gdk_pixbuf_get_rowstride(image);
    std::mt19937 random(7);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            guchar* p = pixels + y * stride + x * 3;
            // Division comes before the xor, so the noise flips only the low four bits of the
            // gradient. At x = 2000 of 4000 the gradient is 127 and the result lies between 112
            // and 127. The noise keeps the JPEG from shrinking as a smooth picture would.
            p[0] = static_cast<guchar>((x * 255) / width ^ (random() & 15));
            p[1] = static_cast<guchar>((y * 255) / height ^ (random() & 15));
            p[2] = static_cast<guchar>(((x + y) & 255) ^ (random() & 31));
        }
    gdk_pixbuf_save(image, path.c_str(), "jpeg", nullptr, "quality", "90", nullptr);
    g_object_unref(image);
    return path;
}

std::string long_pdf(int pages) {
    auto path = (fixture_dir() / fmt::format("long-{}.pdf", pages)).string();
    if (std::filesystem::exists(path)) return path;
    // The size is in points: an A4 page.
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 595, 842);
    cairo_t* cr = cairo_create(surface);
    for (int page = 0; page < pages; ++page) {
        for (int line = 0; line < 40; ++line) {
            cairo_set_source_rgb(cr, 0.1 * (line % 10), 0.2, 0.5);
            cairo_rectangle(cr, 40, 40 + line * 19, 500 - line * 5, 12);
            cairo_fill(cr);
            cairo_move_to(cr, 45, 50 + line * 19);
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_show_text(
                cr, fmt::format("Page {} line {}: the quick brown fox jumps over the lazy dog", page, line).c_str());
        }
        cairo_show_page(cr);
    }
    // The context holds a reference to the surface, so both must be released before the PDF is
    // finished and its path can be handed out.
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return path;
}

} // namespace quillmoor::bench
