#include "archives/full_extraction.hpp"

#include <memory>
#include <string>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "archives/archive_format.hpp"
#include "archives/archive_reader.hpp"
#include "archives/link_targets.hpp"
#include "archives/log.hpp"
#include "platform/sys_at.hpp"
#include "platform/sys_files.hpp"

namespace quillmoor::archives {

namespace sys = platform::sys;

namespace {

constexpr int WRITE_FLAGS = ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                            ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS;
constexpr std::uint64_t SKIPS_LOGGED = 50;

struct WriterDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};
using DiskWriter = std::unique_ptr<archive, WriterDeleter>;

// The target of the symbolic link at `path` (relative to the working
// folder), or nothing when no symbolic link is there.
std::optional<std::string> symlink_text_at(const std::string& path) {
    auto status = sys::file_status(path, sys::Follow::NoLinks);
    if (!status || !S_ISLNK(status->st_mode)) return std::nullopt;
    auto text = sys::read_link(path);
    if (!text) return std::nullopt;
    return *text;
}

// Linking to a symbolic link copies the link itself to the hard link's
// place, where its target is read from another folder: it is judged as a
// symbolic link made there.
std::optional<std::string_view> hardlink_reason(std::string_view path, const char* target) {
    if (auto reason = hardlink_escape(target)) return reason;
    if (auto text = symlink_text_at(target)) return symlink_escape(path, *text);
    return std::nullopt;
}

// Why an entry is passed over, or nothing when it is written.
std::optional<std::string_view> skip_reason(ArchiveFormat format, archive_entry* entry, std::string_view path) {
    if (path.starts_with('/')) return "absolute name";
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end = std::min(path.find('/', start), path.size());
        if (path.substr(start, end - start) == "..") return "name with \"..\"";
        start = end + 1;
    }
    if (format == ArchiveFormat::Zip && entry_is_encrypted(entry)) return "needs a password";
    // A hard link carries no type of its own.
    auto type = archive_entry_filetype(entry);
    if (const char* target = archive_entry_hardlink(entry)) return hardlink_reason(path, target);
    if (type == AE_IFLNK) {
        // The writer only refuses writes through links; it would make a link to anywhere.
        const char* target = archive_entry_symlink(entry);
        return symlink_escape(path, target ? target : "");
    }
    if (type != AE_IFREG && type != AE_IFDIR) return "not a file, folder or link";
    return std::nullopt;
}

// Set-id and sticky bits go; we keep the right to enter, read and remove.
void tame_permissions(archive_entry* entry) {
    mode_t perm = archive_entry_perm(entry) & 0777;
    auto type = archive_entry_filetype(entry);
    if (type == AE_IFDIR) perm |= 0700;
    if (type == AE_IFREG) perm |= 0600;
    archive_entry_set_perm(entry, perm);
}

ArchiveError refused(archive* writer, std::string_view path) {
    const char* text = archive_error_string(writer);
    return ArchiveError::corrupted(fmt::format("{} was refused: {}", path, text ? text : "write failed"));
}

// Writes a member that libarchive cannot decode, from our own Deflate64 inflater.
ArchiveResult<void> copy_deflate64_data(ArchiveReader& reader, archive* writer, ExtractionBudget& budget,
                                        std::string_view path) {
    std::uint64_t written = 0;
    return reader.read_deflate64_data([&](std::span<const std::byte> block) -> ArchiveResult<void> {
        TRY(budget.admit_bytes(path, written + block.size(), block.size()));
        if (archive_write_data_block(writer, block.data(), block.size(), static_cast<la_int64_t>(written)) < ARCHIVE_OK)
            return std::unexpected(refused(writer, path));
        written += block.size();
        return {};
    });
}

// Copies the current member's data blocks (holes kept) through the budget.
ArchiveResult<void> copy_data(ArchiveReader& reader, archive* writer, ExtractionBudget& budget, std::string_view path) {
    for (bool delivered = false;; delivered = true) {
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        int status = archive_read_data_block(reader.handle(), &block, &size, &offset);
        if (status == ARCHIVE_EOF) return {};
        if (status < ARCHIVE_WARN && !delivered && reader.refused_deflate64())
            return copy_deflate64_data(reader, writer, budget, path);
        if (status < ARCHIVE_WARN) return std::unexpected(reader.current_error());
        TRY(budget.admit_bytes(path, static_cast<std::uint64_t>(offset) + size, size));
        if (archive_write_data_block(writer, block, size, offset) < ARCHIVE_OK)
            return std::unexpected(refused(writer, path));
    }
}

ArchiveResult<void> write_entry(ArchiveReader& reader, archive* writer, archive_entry* entry, ExtractionBudget& budget,
                                const std::string& path) {
    TRY(budget.admit_entry(path, archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0));
    tame_permissions(entry);
    if (archive_write_header(writer, entry) < ARCHIVE_WARN) return std::unexpected(refused(writer, path));
    if (archive_entry_size(entry) > 0) TRY(copy_data(reader, writer, budget, path));
    if (archive_write_finish_entry(writer) < ARCHIVE_WARN) return std::unexpected(refused(writer, path));
    return {};
}

// Whether the entry makes a symbolic link: one of its own, or a hard link
// to one already made.
bool makes_link(archive_entry* entry) {
    if (const char* target = archive_entry_hardlink(entry)) return symlink_text_at(target).has_value();
    return archive_entry_filetype(entry) == AE_IFLNK;
}

struct Unpacked {
    std::uint64_t files = 0;
    std::uint64_t skipped = 0;
    // Links left out; a later member below one of them would have been
    // written through it, so it is refused as such a write is.
    std::vector<std::string> skipped_links;
};

bool below_skipped_link(const Unpacked& unpacked, std::string_view path) {
    for (const auto& link : unpacked.skipped_links)
        if (path.size() > link.size() && path.starts_with(link) && path[link.size()] == '/') return true;
    return false;
}

// Runs with the destination as the working folder: libarchive's safety checks
// work on names relative to it.
ArchiveResult<Unpacked> unpack_entries(ArchiveReader& reader, ExtractionBudget& budget) {
    DiskWriter writer(archive_write_disk_new());
    archive_write_disk_set_options(writer.get(), WRITE_FLAGS);
    Unpacked unpacked;
    for (;;) {
        archive_entry* entry = TRY(reader.next_entry());
        if (!entry) break;
        auto path = entry_path_text(entry);
        if (!path) continue;
        if (below_skipped_link(unpacked, *path))
            return std::unexpected(
                ArchiveError::corrupted(fmt::format("{} was refused: it lies below a link that was not made", *path)));
        if (auto reason = skip_reason(reader.format(), entry, *path)) {
            if (++unpacked.skipped <= SKIPS_LOGGED)
                logger("full_extraction")->warn("extract_full_archive: skipped {}: {}", *path, *reason);
            if (makes_link(entry)) unpacked.skipped_links.push_back(*path);
            continue;
        }
        TRY(write_entry(reader, writer.get(), entry, budget, *path));
        if (!entry_is_directory(entry)) ++unpacked.files;
    }
    if (archive_write_close(writer.get()) < ARCHIVE_WARN) {
        const char* text = archive_error_string(writer.get());
        return std::unexpected(ArchiveError{ArchiveErrorKind::Io, text ? text : "failed to finish the folders"});
    }
    return unpacked;
}

} // namespace

ArchiveResult<std::uint64_t> extract_full_archive(const std::string& archive_path, const std::string& destination,
                                                  const ExtractionLimits& limits) {
    auto format = archive_format_from_path(archive_path);
    if (!format) return std::unexpected(ArchiveError::unsupported());
    auto reader = TRY(ArchiveReader::open(archive_path, *format));
    auto target = TRY_IO(sys::open_directory(destination, sys::Follow::NoLinks));
    ExtractionBudget budget(limits, destination);
    TRY(budget.check_free_space());

    ArchiveResult<Unpacked> outcome = Unpacked{};
    TRY_IO(sys::run_in_working_dir(target.get(), [&] { outcome = unpack_entries(reader, budget); }));
    if (!outcome) return std::unexpected(outcome.error());
    if (outcome->skipped > SKIPS_LOGGED)
        logger("full_extraction")
            ->warn("extract_full_archive: {} entries of {} skipped ({} named above)", outcome->skipped, archive_path,
                   SKIPS_LOGGED);
    return outcome->files;
}

} // namespace quillmoor::archives
