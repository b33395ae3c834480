// The first page of a PDF through poppler, drawn on white with cairo.
#include <algorithm>
#include <cmath>
#include <memory>

#include <cairo.h>
#include <poppler.h>

#include "pdf_library.hpp"
#include "render.hpp"

namespace vistrel {

namespace {

struct UnrefObject {
    void operator()(gpointer object) const { g_object_unref(object); }
};
// Carries the function table because cairo_surface_destroy is reachable only through it.
struct DestroySurface {
    const PdfLibrary* pdf;
    void operator()(cairo_surface_t* surface) const { pdf->surface_destroy(surface); }
};
using Surface = std::unique_ptr<cairo_surface_t, DestroySurface>;

// Takes ownership of the error and frees it, so the caller must not use it afterwards.
std::string take_message(GError* error) {
    std::string message = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return message;
}

std::expected<std::unique_ptr<PopplerDocument, UnrefObject>, std::string> open_document(const PdfLibrary& pdf,
                                                                                        const std::string& path) {
    GError* error = nullptr;
    // g_filename_to_uri accepts only absolute paths, so a relative one is resolved against the
    // current folder first.
    gchar* absolute = g_canonicalize_filename(path.c_str(), nullptr);
    gchar* uri = g_filename_to_uri(absolute, nullptr, &error);
    g_free(absolute);
    if (!uri) return std::unexpected(take_message(error));
    PopplerDocument* document = pdf.document_new_from_file(uri, nullptr, &error);
    g_free(uri);
    if (!document) return std::unexpected(take_message(error));
    return std::unique_ptr<PopplerDocument, UnrefObject>(document);
}

// Scales the page so that its longer side equals the edge, enlarging small pages too. A 612 by 792
// page with edge 256 has scale 0.323 and becomes 198 by 256 pixels.
std::expected<Surface, std::string> draw_page(const PdfLibrary& pdf, PopplerPage* page, int edge) {
    double width = 0, height = 0;
    pdf.page_get_size(page, &width, &height);
    // Written as a negated test so that NaN sizes are refused as well.
    if (!(width > 0 && height > 0)) return std::unexpected(std::string("the page has no size"));
    double scale = edge / std::max(width, height);
    // A very narrow page could round to 0 pixels, so each side is kept at 1 or more.
    int w = std::max(1, static_cast<int>(std::lround(width * scale)));
    int h = std::max(1, static_cast<int>(std::lround(height * scale)));
    Surface surface(pdf.image_surface_create(CAIRO_FORMAT_ARGB32, w, h), DestroySurface{&pdf});
    // cairo reports a failed creation through the surface's status, not through a null pointer.
    if (pdf.surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return std::unexpected(std::string(pdf.status_to_string(pdf.surface_status(surface.get()))));
    cairo_t* cr = pdf.create(surface.get());
    // A new ARGB surface is transparent, and a PDF page does not paint its own paper, so white
    // goes down before the page.
    pdf.set_source_rgb(cr, 1, 1, 1);
    pdf.paint(cr);
    // Page coordinates are in points; this maps them to the pixel size computed above.
    pdf.scale(cr, scale, scale);
    pdf.page_render(page, cr);
    // Errors stick to a cairo context, so one check after drawing covers the calls before it. It
    // must be read before the context is destroyed.
    cairo_status_t status = pdf.status(cr);
    pdf.destroy(cr);
    if (status != CAIRO_STATUS_SUCCESS) return std::unexpected(std::string(pdf.status_to_string(status)));
    return surface;
}

// cairo calls this repeatedly with pieces of the PNG; the closure is the string that collects
// them.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

// Each step returns early with its cause, and the smart pointers release whatever was already
// opened. Encoding failure is the one message without the thumbnail error prefix.
Rendered render_pdf(const std::string& input_path, int edge) {
    std::string unavailable;
    const PdfLibrary* pdf = pdf_library(unavailable);
    if (!pdf) return std::unexpected(thumbnail_error(unavailable));
    auto document = open_document(*pdf, input_path);
    if (!document) return std::unexpected(thumbnail_error(document.error()));
    if (pdf->document_get_n_pages(document->get()) < 1)
        return std::unexpected(thumbnail_error("the document has no pages"));
    // Page indexes start at 0. The returned page is a reference owned here.
    std::unique_ptr<PopplerPage, UnrefObject> page(pdf->document_get_page(document->get(), 0));
    if (!page) return std::unexpected(thumbnail_error("the first page cannot be read"));
    auto surface = draw_page(*pdf, page.get(), edge);
    if (!surface) return std::unexpected(thumbnail_error(surface.error()));
    std::string png;
    if (pdf->surface_write_to_png_stream(surface->get(), append_bytes, &png) != CAIRO_STATUS_SUCCESS)
        return std::unexpected(std::string("png encode failed"));
    return png;
}

} // namespace vistrel
