#include "previews/text/text_preview.hpp"

#include <new>

#include "platform/file_io.hpp"
#include "support/json.hpp"
#include "support/utf8.hpp"

namespace quillmoor::previews::text {

namespace {

namespace file_io = platform::file_io;

std::string cannot_read(const support::Error& error) { return "Cannot read file: " + error.message; }

// Text of control characters (a sparse file reads as NULs, each written
// "\u0000") or of bytes that are no UTF-8 (each a replacement character)
// grows when written: the content is cut where it would pass the bound.
void cut_to_answer_bound(TextPreviewResponse& response, std::uint64_t limit) {
    std::uint64_t bound =
        limit > UINT64_MAX / ANSWER_BYTES_PER_LIMIT_BYTE ? UINT64_MAX : limit * ANSWER_BYTES_PER_LIMIT_BYTE;
    std::size_t keep = support::json::written_prefix_length(response.content, bound);
    if (keep == response.content.size()) return;
    response.content.resize(support::utf8::floor_char_boundary(response.content, keep));
    response.truncated = true;
}

} // namespace

void to_json(nlohmann::ordered_json& j, const TextPreviewResponse& response) {
    j = nlohmann::ordered_json{
        {"content", response.content}, {"truncated", response.truncated}, {"totalSize", response.total_size}};
}

// Never more than the limit is read, also when the file grew since its size
// was taken; a limit larger than memory allows is a failure, not a crash.
std::expected<TextPreviewResponse, std::string> read_text_file_preview(const std::string& path,
                                                                       std::optional<std::uint64_t> max_bytes) {
    // Any path that cannot be looked at counts as missing.
    auto info = platform::sys::file_status(path, platform::sys::Follow::Links);
    if (!info) return std::unexpected(std::string("File not found"));
    std::uint64_t limit = max_bytes.value_or(DEFAULT_TEXT_PREVIEW_BYTES);
    auto total_size = static_cast<std::uint64_t>(info->st_size);
    auto file = file_io::open_for_reading(path);
    if (!file) return std::unexpected(cannot_read(file.error()));
    try {
        auto bytes = file_io::read_up_to(file->get(), limit);
        if (!bytes) return std::unexpected(cannot_read(bytes.error()));
        TextPreviewResponse response{support::utf8::lossy_utf8(*bytes), total_size > limit, total_size};
        cut_to_answer_bound(response, limit);
        return response;
    } catch (const std::bad_alloc&) {
        return std::unexpected(std::string("Cannot read file: not enough memory for the preview"));
    }
}

} // namespace quillmoor::previews::text
