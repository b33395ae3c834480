/*
 * Draws the tray image in memory, writes it to disk as a PNG and builds an app indicator that
 * loads it by path. Creation runs in that order, since the indicator needs the finished file, and
 * a failure at either step is returned as an error. Afterwards the tooltip lives in two places: a
 * locked copy that can be read from other threads, and the indicator's title, which is changed on
 * the main thread.
 */
#include "shell/tray_icon.hpp"

#include <cmath>
#include <cstring>
#include <mutex>

#include <cairo.h>
#include <fcntl.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include "platform/sys.hpp"
#include "shell/main_thread.hpp"

namespace quillmoor::shell {

namespace fs = std::filesystem;

// The mutex guards the tooltip alone. The indicator pointer is set once in create, before the icon
// is handed out, and is read without the lock.
struct TrayIcon::Impl {
    AppIndicator* indicator = nullptr;
    mutable std::mutex mutex;
    std::string tooltip;
};

namespace {

// A quill stroke in a ring, drawn in one grey so the panel can tint it.
void draw_icon(cairo_t* cr) {
    cairo_set_source_rgba(cr, 0.2, 0.2, 0.2, 1.0);
    cairo_set_line_width(cr, 3.5);
    // The ring stays inside the 44-pixel square: centre 22 plus radius 17 plus half the 3.5 line
    // reaches 40.75.
    cairo_arc(cr, 22, 22, 17, 0, 2 * M_PI);
    cairo_stroke(cr);
    cairo_set_line_width(cr, 4);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_move_to(cr, 14, 31);
    cairo_curve_to(cr, 18, 20, 24, 15, 31, 12);
    cairo_stroke(cr);
}

// Cairo may deliver the PNG in several pieces, so each is appended by its length; PNG data
// contains zero bytes and cannot be treated as a C string.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

std::string render_png() {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 44, 44);
    cairo_t* cr = cairo_create(surface);
    draw_icon(cr);
    cairo_destroy(cr);
    std::string png;
    cairo_surface_write_to_png_stream(surface, append_bytes, &png);
    cairo_surface_destroy(surface);
    return png;
}

support::Error io_error(std::string_view what, int code) {
    return support::make_error(support::ErrorKind::Io, support::failed_to(what, std::strerror(code)), code);
}

} // namespace

support::Result<fs::path> write_tray_image(const fs::path& dir) {
    const fs::path file = dir / "quillmoor-tray.png";
    // Passed by pointer so that the write can report how far it came; the error below names the
    // step that failed.
    auto stage = platform::sys::FileStage::Create;
    auto written = platform::sys::write_private_file(file.string(), render_png(), &stage);
    if (!written) {
        const char* what = stage == platform::sys::FileStage::Create ? "create the menu-bar icon image"
                                                                     : "write the menu-bar icon image";
        return std::unexpected(io_error(what, written.error().errno_code));
    }
    return file;
}

support::Result<std::shared_ptr<TrayIcon>> TrayIcon::create(const fs::path& image_dir,
                                                            const std::vector<MenuEntry>& entries,
                                                            std::function<void(std::string_view)> on_item) {
    auto image = TRY(write_tray_image(image_dir));
    std::shared_ptr<TrayIcon> icon(new TrayIcon());
    icon->m_impl = std::make_unique<Impl>();
    AppIndicator* indicator =
        app_indicator_new("com.quillmoor", image.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!indicator)
        return std::unexpected(support::make_error(support::ErrorKind::Internal, "Failed to create the menu-bar icon"));
    app_indicator_set_menu(indicator, GTK_MENU(build_popup_menu(entries, std::move(on_item))));
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    // Until this line the pointer is null, so an early return above destroys the icon without
    // releasing an indicator.
    icon->m_impl->indicator = indicator;
    return icon;
}

TrayIcon::~TrayIcon() {
    if (m_impl && m_impl->indicator) g_object_unref(m_impl->indicator);
}

void TrayIcon::set_tooltip(std::string text) {
    {
        // The lock ends before the work is handed to the main thread, so it is not held while GTK
        // code runs. tooltip() returns the new text from here on, even if the title changes later.
        std::lock_guard lock(m_impl->mutex);
        m_impl->tooltip = text;
    }
    AppIndicator* indicator = m_impl->indicator;
    // This extra reference belongs to the closure, which releases it after setting the title; the
    // indicator therefore survives if the TrayIcon is destroyed first.
    g_object_ref(indicator);
    run_on_main([indicator, text = std::move(text)] {
        app_indicator_set_title(indicator, text.c_str());
        g_object_unref(indicator);
    });
}

std::string TrayIcon::tooltip() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->tooltip;
}

} // namespace quillmoor::shell
