#pragma once

#include <string>

#include <cairo.h>
#include <poppler.h>

namespace vistrel {

// poppler-glib and cairo are loaded only when a PDF is drawn: they and their
// own libraries (NSS, X11, OpenJPEG, …) cost a large part of a run's start-up,
// which images never need.
struct PdfLibrary {
    decltype(&poppler_document_new_from_file) document_new_from_file;
    decltype(&poppler_document_get_n_pages) document_get_n_pages;
    decltype(&poppler_document_get_page) document_get_page;
    decltype(&poppler_page_get_size) page_get_size;
    decltype(&poppler_page_render) page_render;
    decltype(&cairo_image_surface_create) image_surface_create;
    decltype(&cairo_surface_status) surface_status;
    decltype(&cairo_surface_destroy) surface_destroy;
    decltype(&cairo_surface_write_to_png_stream) surface_write_to_png_stream;
    decltype(&cairo_status_to_string) status_to_string;
    decltype(&cairo_create) create;
    decltype(&cairo_destroy) destroy;
    decltype(&cairo_status) status;
    decltype(&cairo_set_source_rgb) set_source_rgb;
    decltype(&cairo_paint) paint;
    decltype(&cairo_scale) scale;
};

// The library, loaded on first use; null with `error` set when it cannot be.
const PdfLibrary* pdf_library(std::string& error);

} // namespace vistrel
