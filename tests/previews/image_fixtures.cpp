/*
 * Generates small images, PDF files and shell scripts on disk, and reads back the size and type of
 * an image file through GdkPixbuf.
 */
#include "image_fixtures.hpp"

#include <fstream>

#include <cairo-pdf.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>

namespace quillmoor::testing {

void write_image(const std::string& path, int width, int height, const char* type) {
    GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    // The colour is given as RGBA; its last byte, the alpha, has no effect as the image was made
    // without an alpha channel.
    gdk_pixbuf_fill(image, 0x3366ccff);
    gdk_pixbuf_save(image, path.c_str(), type, nullptr, nullptr);
    g_object_unref(image);
}

void write_pdf(const std::string& path, int pages, double width_points, double height_points) {
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), width_points, height_points);
    cairo_t* cr = cairo_create(surface);
    for (int page = 0; page < pages; ++page) {
        cairo_set_source_rgb(cr, 0.1, 0.2, 0.8);
        cairo_rectangle(cr, 10, 10, width_points / 2, height_points / 2);
        cairo_fill(cr);
        // Ends the page, so the file gets one page for each turn of the loop.
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    // The context holds its own reference to the surface, so the PDF is completed only once both
    // are released.
    cairo_surface_destroy(surface);
}

std::pair<int, int> image_size(const std::string& path) {
    int width = 0, height = 0;
    if (!gdk_pixbuf_get_file_info(path.c_str(), &width, &height)) return {0, 0};
    return {width, height};
}

std::string image_type(const std::string& path) {
    GdkPixbufFormat* format = gdk_pixbuf_get_file_info(path.c_str(), nullptr, nullptr);
    if (!format) return "";
    // The name is a copy that must be freed, while the format belongs to GdkPixbuf and must not
    // be.
    gchar* name = gdk_pixbuf_format_get_name(format);
    std::string out = name;
    g_free(name);
    return out;
}

std::string write_script(const std::string& path, const std::string& body) {
    // The temporary stream closes at the end of this statement, so the script is complete before
    // it is made executable.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
    return path;
}

} // namespace quillmoor::testing
