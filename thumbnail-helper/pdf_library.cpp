/*
 * Loads the PDF library at run time and fills a table of function pointers from it. The work
 * happens once, on the first call; later calls return the same table or repeat the same error
 * text.
 */
#include "pdf_library.hpp"

#include <dlfcn.h>

namespace vistrel {

namespace {

// The slot's own type supplies the cast, so each pointer gets the signature its header declares.
template <class F> bool bind(void* handle, F& slot, const char* name) {
    slot = reinterpret_cast<F>(::dlsym(handle, name));
    return slot != nullptr;
}

// dlsym on the poppler-glib handle also finds cairo, one of its dependencies.
bool bind_all(void* h, PdfLibrary& l) {
    return bind(h, l.document_new_from_file, "poppler_document_new_from_file") &&
           bind(h, l.document_get_n_pages, "poppler_document_get_n_pages") &&
           bind(h, l.document_get_page, "poppler_document_get_page") &&
           bind(h, l.page_get_size, "poppler_page_get_size") && bind(h, l.page_render, "poppler_page_render") &&
           bind(h, l.image_surface_create, "cairo_image_surface_create") &&
           bind(h, l.surface_status, "cairo_surface_status") && bind(h, l.surface_destroy, "cairo_surface_destroy") &&
           bind(h, l.surface_write_to_png_stream, "cairo_surface_write_to_png_stream") &&
           bind(h, l.status_to_string, "cairo_status_to_string") && bind(h, l.create, "cairo_create") &&
           bind(h, l.destroy, "cairo_destroy") && bind(h, l.status, "cairo_status") &&
           bind(h, l.set_source_rgb, "cairo_set_source_rgb") && bind(h, l.paint, "cairo_paint") &&
           bind(h, l.scale, "cairo_scale");
}

} // namespace

const PdfLibrary* pdf_library(std::string& error) {
    static PdfLibrary library;
    static std::string failure;
    // Initialising a function-local static runs the lambda once, even with concurrent callers.
    // After success the handle stays open on purpose, since closing it could leave the table's
    // pointers dangling.
    static const bool loaded = [] {
        void* handle = ::dlopen(VISTREL_POPPLER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!handle) return failure = ::dlerror(), false;
        // A failed bind leaves the table partly filled, which is why callers then get null instead
        // of it.
        if (!bind_all(handle, library)) return failure = "the PDF library lacks a function", false;
        return true;
    }();
    if (!loaded) error = failure;
    return loaded ? &library : nullptr;
}

} // namespace vistrel
