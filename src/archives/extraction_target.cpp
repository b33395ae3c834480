#include "archives/extraction_target.hpp"

#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "archives/full_extraction.hpp"
#include "archives/member_names.hpp"
#include "platform/sys_files.hpp"
#include "support/utf8.hpp"

namespace quillmoor::archives {

namespace fs = std::filesystem;

namespace {

constexpr const char* FALLBACK_FOLDER_NAME = "extracted";
constexpr int LAST_NUMBERED_CANDIDATE = 1000;
constexpr mode_t FOLDER_MODE = 0777; // narrowed by the umask, like any folder the user makes

void strip_all(std::string& name, std::string_view suffix) {
    while (name.ends_with(suffix)) name.resize(name.size() - suffix.size());
}

std::string keep_both_candidate(std::string_view name, int attempt) {
    if (attempt == 1) return std::string(name);
    if (attempt <= LAST_NUMBERED_CANDIDATE) return fmt::format("{} ({})", name, attempt);
    auto now = std::chrono::system_clock::now().time_since_epoch();
    return fmt::format("{} ({})", name, std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

} // namespace

std::string destination_folder_name(std::string_view archive_file_name) {
    if (!support::utf8::is_valid_utf8(archive_file_name)) return FALLBACK_FOLDER_NAME;
    std::string name(archive_file_name);
    if (name.ends_with(".tar.gz") || name.ends_with(".tar.bz2") || name.ends_with(".tar.xz")) {
        for (std::string_view suffix : {".gz", ".bz2", ".xz", ".tar"}) strip_all(name, suffix);
    } else if (auto extension = name_extension(name)) {
        name.resize(name.size() - extension->size() - 1);
    }
    return name.empty() ? FALLBACK_FOLDER_NAME : name;
}

ArchiveResult<fs::path> create_destination_folder(const fs::path& parent, std::string_view name) {
    for (int attempt = 1;; ++attempt) {
        fs::path candidate = parent / keep_both_candidate(name, attempt);
        auto made = platform::sys::create_dir_exclusive(candidate.string(), FOLDER_MODE);
        if (!made)
            return std::unexpected(ArchiveError{
                ArchiveErrorKind::Io, platform::sys::describe_errno(candidate.string(), made.error().errno_code),
                made.error().errno_code});
        bool created = *made;
        if (created || attempt > LAST_NUMBERED_CANDIDATE) {
            if (!created)
                return std::unexpected(ArchiveError{
                    ArchiveErrorKind::Io, fmt::format("{}: every keep-both name is taken", candidate.string())});
            return candidate;
        }
    }
}

ArchiveResult<std::uint64_t> extract_into_new_folder(const std::string& archive_path, const fs::path& folder,
                                                     const ExtractionLimits& limits) {
    auto files = extract_full_archive(archive_path, folder.string(), limits);
    if (!files) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    return files;
}

} // namespace quillmoor::archives
