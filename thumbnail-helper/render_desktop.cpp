// Any other type through the desktop's thumbnailers, the programs the file
// manager runs for the same files: the entry for the file's type is run with
// the input, the size and an output in a private folder of its own, and the
// PNG it writes is scaled to fit the square.
#include <chrono>
#include <filesystem>
#include <memory>

#include <gio/gio.h>

#include "platform/child_process.hpp"
#include "platform/desktop_exec_line.hpp"
#include "platform/private_temp.hpp"
#include "render.hpp"
#include "thumbnailers.hpp"

namespace vistrel {

namespace {

namespace fs = std::filesystem;
namespace child = quillmoor::platform::child;

// Well inside the helper's own 20 s, so a stuck thumbnailer is reported as such.
constexpr auto THUMBNAILER_TIME_LIMIT = std::chrono::seconds(15);
constexpr const char* OUTPUT_NAME = "thumbnail.png";

struct UnrefGObject {
    void operator()(gpointer object) const { g_object_unref(object); }
};

std::string gerror_text(GError* error) {
    std::string message = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return message;
}

// The type GIO gives the file from its name and its first bytes, as the file manager sees it.
std::expected<std::string, std::string> content_type_of(const std::string& path) {
    std::unique_ptr<GFile, UnrefGObject> file(g_file_new_for_path(path.c_str()));
    GError* error = nullptr;
    std::unique_ptr<GFileInfo, UnrefGObject> info(
        g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE, nullptr, &error));
    if (!info) return std::unexpected(gerror_text(error));
    const char* type = g_file_info_get_content_type(info.get());
    if (!type) return std::unexpected(std::string("the file's type is unknown"));
    gchar* mime = g_content_type_get_mime_type(type);
    std::string text = mime ? mime : type;
    g_free(mime);
    return text;
}

// A private folder removed with what the thumbnailer left in it.
class OutputFolder {
public:
    static std::expected<OutputFolder, std::string> create() {
        auto made = quillmoor::platform::make_private_temp_folder("vistrel-");
        if (!made) return std::unexpected(made.error().message);
        return OutputFolder(*made);
    }
    ~OutputFolder() {
        std::error_code ec;
        if (!m_path.empty()) fs::remove_all(m_path, ec);
    }
    OutputFolder(OutputFolder&& other) noexcept : m_path(std::exchange(other.m_path, {})) {}
    fs::path output() const { return m_path / OUTPUT_NAME; }

private:
    explicit OutputFolder(fs::path path) : m_path(std::move(path)) {}
    fs::path m_path;
};

std::string first_line(const std::string& text) {
    auto end = text.find('\n');
    return text.substr(0, end);
}

// Empty when the thumbnailer ended well, else the cause.
std::string run_failure(const Thumbnailer& thumbnailer, const child::ChildRun& run) {
    if (run.ending == child::Ending::TimedOut) return thumbnailer.name + " timed out";
    if (run.ending == child::Ending::Signalled)
        return thumbnailer.name + " was ended by signal " + std::to_string(run.code);
    if (run.code == 0) return "";
    std::string cause = thumbnailer.name + " failed with exit status " + std::to_string(run.code);
    std::string said = first_line(run.errors);
    return said.empty() ? cause : cause + ": " + said;
}

Rendered run_thumbnailer(const Thumbnailer& thumbnailer, const std::string& input_path, int edge) {
    auto folder = OutputFolder::create();
    if (!folder) return std::unexpected(thumbnail_error(folder.error()));
    std::string absolute = fs::absolute(input_path).string();
    gchar* uri = g_filename_to_uri(absolute.c_str(), nullptr, nullptr);
    quillmoor::platform::FieldValues values{absolute, uri ? uri : "", folder->output().string(), std::to_string(edge)};
    g_free(uri);
    auto argv = quillmoor::platform::expand_exec_line(thumbnailer.exec, values);
    if (!argv) return std::unexpected(thumbnail_error(thumbnailer.name + " cannot be run: " + argv.error()));
    auto program = find_program(argv->front());
    if (!program) return std::unexpected(thumbnail_error(thumbnailer.name + " names a missing program"));
    argv->erase(argv->begin());

    auto run = child::run_child(*program, *argv, THUMBNAILER_TIME_LIMIT);
    if (!run) return std::unexpected(thumbnail_error(thumbnailer.name + " could not start: " + run.error().message));
    if (auto failure = run_failure(thumbnailer, *run); !failure.empty())
        return std::unexpected(thumbnail_error(failure));
    std::error_code ec;
    if (!fs::is_regular_file(folder->output(), ec))
        return std::unexpected(thumbnail_error(thumbnailer.name + " wrote no thumbnail"));
    return render_image(folder->output().string(), edge);
}

} // namespace

Rendered render_with_thumbnailer(const std::string& input_path, int edge) {
    auto type = content_type_of(input_path);
    if (!type) return std::unexpected(thumbnail_error(type.error()));
    auto thumbnailer = find_thumbnailer(*type);
    if (!thumbnailer) return std::unexpected(thumbnail_error("no thumbnailer for " + *type));
    return run_thumbnailer(*thumbnailer, input_path, edge);
}

} // namespace vistrel
