/*
 * Copies a single member out of an archive into a private folder and answers the path of the copy.
 * The archive is walked until the wanted member is the current one, its declared size is held
 * against the limits and the free space, and only then are folders made and the data streamed to a
 * partial file that is renamed into place. The reader must stay on the found member between these
 * steps, since the data is read from where it stands.
 */
#include "archives/extraction_store.hpp"

#include <atomic>
#include <cerrno>
#include <system_error>

#include <archive_entry.h>
#include <fmt/format.h>

#include "archives/archive_format.hpp"
#include "archives/archive_reader.hpp"
#include "archives/member_digest.hpp"
#include "archives/member_names.hpp"
#include "platform/private_temp.hpp"
#include "platform/sys_at.hpp"
#include "platform/sys_process.hpp"

namespace quillmoor::archives {

namespace fs = std::filesystem;
namespace sys = platform::sys;

namespace {

constexpr const char* UNNAMED_MEMBER = "extracted_file";
// Folders and copies are open to their owner alone, whatever permissions the archive records for
// the member.
constexpr mode_t PRIVATE_DIR_MODE = 0700;
constexpr mode_t PRIVATE_FILE_MODE = 0600;
constexpr int TEMP_NAME_ATTEMPTS = 100;

// A missing member has the same error kind as damaged data, so only the text, which differs
// between zip and the other formats, tells them apart.
ArchiveError member_not_found(ArchiveFormat format, std::string_view member) {
    if (format == ArchiveFormat::Zip)
        return ArchiveError::corrupted(fmt::format("File not found in archive: {}", member));
    return ArchiveError::corrupted(fmt::format("File '{}' not found in archive", member));
}

// Walks to the first member whose path is exactly `member` (byte for byte).
ArchiveResult<archive_entry*> find_member(ArchiveReader& reader, std::string_view member) {
    for (;;) {
        archive_entry* entry = TRY(reader.next_entry());
        if (!entry) return std::unexpected(member_not_found(reader.format(), member));
        auto path = entry_path_text(entry);
        // A folder of the wanted name does not end the search; a file of the same name may still
        // follow it.
        if (!path || *path != member || entry_is_directory(entry)) continue;
        if (reader.format() == ArchiveFormat::Zip && entry_is_encrypted(entry))
            return std::unexpected(
                ArchiveError::corrupted(fmt::format("File not found in archive: {} needs a password", member)));
        return entry;
    }
}

// The member's folder inside the store, both created when missing.
ArchiveResult<sys::Fd> open_member_dir(const std::string& archive_path, std::string_view member) {
    // Only the temporary folder is opened by its path, without following links. Each folder below
    // it is opened from the descriptor of the one above, not by walking the path again.
    auto temp = TRY_IO(platform::private_temp_dir());
    auto temp_dir = TRY_IO(sys::open_directory(temp.string(), sys::Follow::NoLinks));
    auto store = TRY_IO(sys::open_or_create_dir_at(temp_dir.get(), EXTRACTION_STORE_NAME, PRIVATE_DIR_MODE));
    return TRY_IO(sys::open_or_create_dir_at(store.get(), member_folder_name(archive_path, member), PRIVATE_DIR_MODE));
}

// A fresh file in `dir` under a name no other extraction uses.
ArchiveResult<std::pair<sys::Fd, std::string>> create_partial_file(int dir) {
    // The process id keeps processes apart and the counter keeps calls and threads within one
    // process apart. A file left behind by an earlier process with the same id can still hold the
    // name, hence the retries.
    static std::atomic<std::uint64_t> counter{0};
    for (int attempt = 0;; ++attempt) {
        std::string name = fmt::format(".extracting-{}-{}", sys::current_pid(), counter++);
        auto file = sys::create_file_exclusive_at(dir, name, PRIVATE_FILE_MODE);
        if (file) return std::pair{std::move(*file), name};
        // Only a taken name is worth another try; any other error ends the loop at once, and so
        // does the hundredth taken name.
        if (file.error().errno_code != EEXIST || attempt + 1 >= TEMP_NAME_ATTEMPTS)
            return std::unexpected(ArchiveError::io(file.error()));
    }
}

ArchiveResult<void> stream_member(ArchiveReader& reader, int fd, ExtractionBudget& budget, std::string_view member) {
    std::uint64_t written = 0;
    return reader.read_data([&](std::span<const std::byte> block) -> ArchiveResult<void> {
        written += block.size();
        // Counted before it is written, so the block that goes past a limit does not reach the
        // disk.
        TRY(budget.admit_bytes(member, written, block.size()));
        TRY_IO(sys::write_all(fd, block.data(), block.size()));
        return {};
    });
}

// Writes the member to a partial file and renames it over the final name.
ArchiveResult<void> write_member(ArchiveReader& reader, int dir, const std::string& final_name,
                                 ExtractionBudget& budget, std::string_view member) {
    auto [file, partial] = TRY(create_partial_file(dir));
    auto streamed = stream_member(reader, file.get(), budget, member);
    // Lets go of the descriptor first, so the file is renamed or removed only after writing has
    // ended.
    file = sys::Fd();
    if (streamed) {
        auto renamed = sys::rename_at(dir, partial, final_name);
        if (renamed) return {};
        // A failed rename takes the place of the result and so shares the removal below with a
        // failed copy; an error from that removal is dropped in favour of this one.
        streamed = std::unexpected(ArchiveError::io(renamed.error()));
    }
    (void)sys::remove_file_at(dir, partial);
    return streamed;
}

} // namespace

ArchiveResult<fs::path> extraction_store_dir() {
    auto temp = TRY_IO(platform::private_temp_dir());
    return temp / EXTRACTION_STORE_NAME;
}

ArchiveResult<fs::path> extract_archived_file(const std::string& archive_path, std::string_view member_path,
                                              const ExtractionLimits& limits) {
    auto format = archive_format_from_path(archive_path);
    if (!format) return std::unexpected(ArchiveError::unsupported());
    auto reader = TRY(ArchiveReader::open(archive_path, *format));
    archive_entry* entry = TRY(find_member(reader, member_path));

    auto store = TRY(extraction_store_dir());
    // The store may not exist yet, so free space is measured at its parent, the private temporary
    // folder.
    ExtractionBudget budget(limits, store.parent_path().string());
    auto declared = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
    TRY(budget.admit_entry(member_path, declared));
    // This first reading asks for room for the whole declared size and sets the reserve used while
    // streaming. With no declared size, only the reserve itself has to be free.
    TRY(budget.check_free_space(declared > 0 ? static_cast<std::uint64_t>(declared) : 0));

    auto dir = TRY(open_member_dir(archive_path, member_path));
    std::string file_name(member_name(member_path).value_or(UNNAMED_MEMBER));
    TRY(write_member(reader, dir.get(), file_name, budget, member_path));
    // Built from the same parts that open_member_dir and write_member used; if one of them
    // changes, this must follow or the answer names a place where nothing was written.
    return store / member_folder_name(archive_path, member_path) / file_name;
}

ArchiveResult<void> cleanup_temp_extractions() {
    auto store = TRY(extraction_store_dir());
    std::error_code ec;
    fs::remove_all(store, ec);
    // A store that does not exist sets no error in remove_all, so a run that extracted nothing
    // ends well too.
    if (ec)
        return std::unexpected(
            ArchiveError{ArchiveErrorKind::Io,
                         fmt::format("{}: {} (os error {})", store.string(), ec.message(), ec.value()), ec.value()});
    return {};
}

} // namespace quillmoor::archives
