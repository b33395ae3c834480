/*
 * Copies the "Workbook" child of a compound file into one string, going from file to container to
 * stream, and turns each failure on the way into an error text.
 */
#include "previews/sheets/biff_stream.hpp"

#include <memory>

#include <fmt/format.h>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>

namespace quillmoor::previews::sheets {

namespace {

// A container's streams can claim more than the file holds; nothing past
// this is read, well above what a 10 MiB file carries.
constexpr gsf_off_t LARGEST_STREAM = 64 << 20;

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T> using GsfPtr = std::unique_ptr<T, ObjectUnref>;

// Takes over the GError and frees it, so the caller must not touch it afterwards; a null error
// yields the fallback text.
std::string take_message(GError* error) {
    std::string text = error ? error->message : "unreadable compound file";
    if (error) g_error_free(error);
    return text;
}

} // namespace

std::expected<std::string, std::string> read_workbook_stream(const std::string& path) {
    GError* error = nullptr;
    GsfPtr<GsfInput> file(gsf_input_stdio_new(path.c_str(), &error));
    if (!file) return std::unexpected(take_message(error));
    GsfPtr<GsfInfile> container(gsf_infile_msole_new(file.get(), &error));
    if (!container) return std::unexpected(take_message(error));
    GsfPtr<GsfInput> stream(gsf_infile_child_by_name(container.get(), "Workbook"));
    if (!stream) return std::unexpected(std::string("no workbook stream"));
    gsf_off_t size = gsf_input_size(stream.get());
    // Checked before the string is allocated, so the size a container claims cannot ask for a huge
    // buffer; exactly 64 MiB still passes.
    if (size < 0 || size > LARGEST_STREAM)
        return std::unexpected(fmt::format("workbook stream of {} bytes", static_cast<long long>(size)));
    std::string bytes(static_cast<std::size_t>(size), '\0');
    auto* out = reinterpret_cast<guint8*>(bytes.data());
    // An empty stream skips the read and comes back as an empty string, not as an error.
    if (size > 0 && !gsf_input_read(stream.get(), static_cast<std::size_t>(size), out))
        return std::unexpected(std::string("workbook stream cut off"));
    return bytes;
}

} // namespace quillmoor::previews::sheets
