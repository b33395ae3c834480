/*
 * Produces a thumbnail by running a helper program and keeps the result in a preview directory
 * under a name derived from the source file. `generate_shell_thumbnail` looks for that name first
 * and runs the helper only when it is absent. The helper's output goes to a temporary file, is
 * checked for a PNG header and is then renamed into place. Failures come back as messages.
 */
#include "previews/thumbnails/shell_thumbnail.hpp"

#include <fmt/format.h>

#include "platform/child_process.hpp"
#include "platform/file_io.hpp"
#include "previews/thumbnails/thumbnail_name.hpp"
#include "support/utf8.hpp"

namespace quillmoor::previews::thumbnails {

namespace {

namespace file_io = platform::file_io;
namespace child = platform::child;
using platform::sys::Follow;

bool is_utf8(const std::string& text) { return support::utf8::is_valid_utf8(text); }

// Links are not followed, so a link whose target is gone still counts as existing.
bool exists(const std::string& path) { return platform::sys::file_status(path, Follow::NoLinks).has_value(); }

std::expected<std::string, std::string> output_path_for(const std::string& dir, const std::string& path,
                                                        std::uint32_t max_size) {
    // The file's status and the requested size go into the digest along with the path. The
    // canonical path is preferred, so that different spellings of one path agree; if it cannot be
    // found, the path is used as given.
    auto info = platform::sys::file_status(path, Follow::Links);
    if (!info) return std::unexpected("Cannot read file: " + info.error().message);
    auto canonical = platform::sys::canonical_path(path);
    auto digest = shell_thumbnail_digest(canonical ? *canonical : path, *info, max_size);
    return (std::filesystem::path(dir) / shell_thumbnail_cache_name(digest)).string();
}

// A PNG starts with its signature and an IHDR chunk; anything else a helper
// left behind is not handed out.
bool looks_like_png(const std::string& path) {
    auto fd = file_io::open_for_reading(path);
    if (!fd) return false;
    // The 16 bytes are the 8-byte signature, the 4-byte length of the first chunk and its 4-byte
    // type, which is why "IHDR" is expected at offset 12. A shorter file fails the size test
    // before `substr` is reached.
    auto head = file_io::read_up_to(fd->get(), 16);
    return head && head->size() == 16 && head->starts_with("\x89PNG\r\n\x1a\n") && head->substr(12, 4) == "IHDR";
}

// A timeout gets a fixed message; any other ending reports what the helper wrote as errors, made
// valid UTF-8 and trimmed.
std::string failure_message(const child::ChildRun& run) {
    if (run.ending == child::Ending::TimedOut) return "Thumbnail generation timed out";
    return fmt::format("No thumbnail available: {}",
                       support::utf8::trim_white_space(support::utf8::lossy_utf8(run.errors)));
}

// The helper writes under a temporary name that only becomes the cache name
// once it holds a PNG, so a killed or broken helper never leaves a file that
// later requests would hand out.
std::expected<void, std::string> run_helper(const ThumbnailSetup& setup, const std::filesystem::path& helper,
                                            const std::string& path, const std::string& output,
                                            std::uint32_t max_size) {
    // Created beside the output so that the final rename stays within one directory.
    auto partial = file_io::create_temp_beside(output);
    if (!partial) return std::unexpected("Thumbnail helper failed: " + partial.error().message);
    // Gives up our descriptor before the helper starts, since the helper is handed only the path.
    partial->fd = platform::sys::Fd{};
    auto run = child::run_child(helper.string(), {path, partial->path, std::to_string(max_size)}, setup.time_limit);
    // Every failure from here on must call this, or the temporary file would stay in the preview
    // directory.
    auto discard = [&] { (void)platform::sys::remove_file(partial->path); };
    if (!run) return discard(), std::unexpected("Thumbnail helper failed: " + run.error().message);
    if (run->ending != child::Ending::Exited || run->code != 0)
        return discard(), std::unexpected(failure_message(*run));
    if (!looks_like_png(partial->path))
        return discard(), std::unexpected(std::string("Thumbnail helper produced no output"));
    // The rename comes last, after the exit code and the header have been checked, because a file
    // under the cache name is later returned without another check.
    if (auto placed = platform::sys::rename_entry(partial->path, output, platform::sys::RenameMode::Replace); !placed)
        return discard(), std::unexpected("Thumbnail helper failed: " + placed.error().message);
    return {};
}

} // namespace

std::expected<std::filesystem::path, std::string> helper_beside_executable() {
    auto dir = file_io::executable_dir();
    if (!dir) return std::unexpected("Failed to locate thumbnail helper: " + dir.error().message);
    return *dir / "vistrel";
}

std::expected<std::string, std::string> generate_shell_thumbnail(const ThumbnailSetup& setup, const std::string& path,
                                                                 std::uint32_t max_size) {
    if (!platform::sys::file_status(path, Follow::Links)) return std::unexpected(std::string("File not found"));
    auto dir = setup.preview_dir();
    if (!dir) return std::unexpected(dir.error());
    auto output = output_path_for(*dir, path, max_size);
    if (!output) return output;
    // A cached thumbnail is returned before the source path is checked for UTF-8, since that path
    // matters only as an argument to the helper. The output path must be UTF-8 in either case,
    // because it is the answer.
    if (exists(*output)) return is_utf8(*output) ? output : std::unexpected(std::string("Invalid thumbnail path"));
    if (!is_utf8(path)) return std::unexpected(std::string("Invalid source path"));
    if (!is_utf8(*output)) return std::unexpected(std::string("Invalid output path"));
    // The helper is located only after a cache miss, so existing thumbnails are served even when
    // it cannot be found.
    auto helper = setup.locate_helper();
    if (!helper) return std::unexpected(helper.error());
    if (auto made = run_helper(setup, *helper, path, *output, max_size); !made) return std::unexpected(made.error());
    return output;
}

} // namespace quillmoor::previews::thumbnails
