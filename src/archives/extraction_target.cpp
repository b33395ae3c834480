/*
 * Makes the folder a whole archive is unpacked into and clears it away when unpacking fails. A
 * name is derived from the archive's file name, a folder is created under it or a free variant,
 * and the full extraction fills that folder. The last step deletes the folder it was given on
 * failure, so it must be handed one made for this extraction, not one that already held files.
 */
#include "archives/extraction_target.hpp"

#include <cerrno>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "archives/full_extraction.hpp"
#include "archives/member_names.hpp"
#include "platform/sys_files.hpp"
#include "support/keep_both_names.hpp"
#include "support/utf8.hpp"

namespace quillmoor::archives {

namespace fs = std::filesystem;

namespace {

constexpr const char* FALLBACK_FOLDER_NAME = "extracted";
// "name (2)" to "name (1000)", then a time-stamped name.
constexpr std::uint32_t KEEP_BOTH_COUNT = 999;

// The suffix must not be empty: every name ends with an empty one, and the loop would never
// finish.
void strip_all(std::string& name, std::string_view suffix) {
    while (name.ends_with(suffix)) name.resize(name.size() - suffix.size());
}

} // namespace

std::string destination_folder_name(std::string_view archive_file_name) {
    if (!support::utf8::is_valid_utf8(archive_file_name)) return FALLBACK_FOLDER_NAME;
    std::string name(archive_file_name);
    if (name.ends_with(".tar.gz") || name.ends_with(".tar.bz2") || name.ends_with(".tar.xz")) {
        // The order matters, as .tar shows only once the compression suffix is gone:
        // "a.tar.tar.gz" loses .gz, then both .tar, and becomes "a".
        for (std::string_view suffix : {".gz", ".bz2", ".xz", ".tar"}) strip_all(name, suffix);
    } else if (auto extension = name_extension(name)) {
        // The extra 1 is the dot: "photos.zip" is cut from 10 characters to 6.
        name.resize(name.size() - extension->size() - 1);
    }
    return name.empty() ? FALLBACK_FOLDER_NAME : name;
}

// Each name is taken by creating it, so a folder that appears meanwhile is
// never reused.
ArchiveResult<fs::path> create_destination_folder(const fs::path& parent, std::string_view name) {
    auto candidates = support::keep_both::candidates_from(std::string(name), "", KEEP_BOTH_COUNT);
    for (std::optional<std::string> candidate = std::string(name); candidate; candidate = candidates.next()) {
        fs::path folder = parent / *candidate;
        auto made = platform::sys::make_directory(folder.string());
        if (made) return folder;
        // Only a taken name leads on to the next candidate; other errors, such as a missing
        // parent, would meet every name alike.
        if (made.error().errno_code != EEXIST)
            return std::unexpected(ArchiveError{ArchiveErrorKind::Io,
                                                platform::sys::describe_errno(folder.string(), made.error().errno_code),
                                                made.error().errno_code});
    }
    return std::unexpected(
        ArchiveError{ArchiveErrorKind::Io, fmt::format("{}: every keep-both name is taken", (parent / name).string())});
}

ArchiveResult<std::uint64_t> extract_into_new_folder(const std::string& archive_path, const fs::path& folder,
                                                     const ExtractionLimits& limits) {
    auto files = extract_full_archive(archive_path, folder.string(), limits);
    if (!files) {
        std::error_code ignored;
        // An error here is dropped so that the caller learns why the extraction failed; remains
        // may then stay on disk.
        fs::remove_all(folder, ignored);
    }
    return files;
}

} // namespace quillmoor::archives
