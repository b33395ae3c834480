/*
 * Streams the members of a ZIP file through libarchive. Opening, listing, finding and visiting
 * each begin in start_pass, which pairs a new archive handle with its own PassSource; the
 * callbacks move only that source's offset, so passes share the descriptor but no position. find
 * gives its pass away to the ZipMember it returns, while read_members keeps the pass and lends the
 * handle to one visited member after another. Decompressed bytes are counted in next_chunk against
 * the member's limit.
 */
#include "previews/office/zip_package.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>

#include "platform/file_io.hpp"

namespace quillmoor::previews::office {

// The file position of one pass: pread at our own offset, never the shared one.
struct PassSource {
    // Borrowed from the ZipPackage, so a member returned by find can be read only while the
    // package's descriptor stays open.
    int fd;
    std::int64_t size;
    std::int64_t offset = 0;
    std::string buffer = std::string(64 * 1024, '\0');
};

namespace {

constexpr std::size_t CHUNK_BYTES = 64 * 1024;

la_ssize_t read_callback(archive* a, void* data, const void** block) {
    auto* source = static_cast<PassSource*>(data);
    auto n = platform::file_io::read_at(source->fd, source->buffer.data(), source->buffer.size(), source->offset);
    if (!n) {
        // Stored on the archive so that error_text can later return the read failure; the "%s"
        // keeps percent signs in the message from being taken as a format.
        archive_set_error(a, n.error().errno_code, "%s", n.error().message.c_str());
        return -1;
    }
    source->offset += static_cast<std::int64_t>(*n);
    *block = source->buffer.data();
    // Zero tells libarchive that the input has ended.
    return static_cast<la_ssize_t>(*n);
}

la_int64_t seek_callback(archive*, void* data, la_int64_t offset, int whence) {
    auto* source = static_cast<PassSource*>(data);
    // With a size of 1000, SEEK_END and an offset of -22 lead to 978.
    std::int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? source->offset : source->size;
    // Refused before the offset changes, so a failed seek leaves the position as it was.
    if (base + offset < 0) return ARCHIVE_FATAL;
    source->offset = base + offset;
    return source->offset;
}

la_int64_t skip_callback(archive*, void* data, la_int64_t request) {
    auto* source = static_cast<PassSource*>(data);
    // Clamped to what is left: at offset 900 of 1000 a request for 300 skips 100, and an offset
    // past the end skips nothing.
    la_int64_t step = std::min<la_int64_t>(request, std::max<std::int64_t>(0, source->size - source->offset));
    source->offset += step;
    return step;
}

std::string error_text(archive* a) {
    const char* text = archive_error_string(a);
    return text ? text : "unknown archive error";
}

// libarchive converts names to the locale's charset; its UTF-8 form is what office names are.
std::string_view entry_name(archive_entry* entry) {
    // The name belongs to the entry, so the returned view lasts only until the next header is
    // read; callers copy what they keep.
    const char* name = archive_entry_pathname_utf8(entry);
    if (!name) name = archive_entry_pathname(entry);
    return name ? std::string_view(name) : std::string_view();
}

} // namespace

void ArchiveCloser::operator()(archive* a) const { archive_read_free(a); }

// m_reading is taken from m_archive because the parameter has already been moved from. Members are
// destroyed in reverse order of declaration, so the handle is freed before the source its
// callbacks point to.
ZipMember::ZipMember(ArchivePtr archive, std::unique_ptr<PassSource> source, std::string name, std::uint64_t limit)
    : m_source(std::move(source)), m_archive(std::move(archive)), m_reading(m_archive.get()), m_name(std::move(name)),
      m_limit(limit) {}
ZipMember::ZipMember(archive* borrowed, std::string name, std::uint64_t limit)
    : m_reading(borrowed), m_name(std::move(name)), m_limit(limit) {}
// The handle keeps its address when its owner moves, so the copied m_reading stays right. These
// members are defined here because deleting a PassSource needs its full type, which the header
// only declares.
ZipMember::ZipMember(ZipMember&&) noexcept = default;
ZipMember& ZipMember::operator=(ZipMember&&) noexcept = default;
ZipMember::~ZipMember() = default;

// The returned view points into m_buffer, so the next call overwrites it.
std::expected<std::string_view, std::string> ZipMember::next_chunk() {
    m_buffer.resize(CHUNK_BYTES);
    la_ssize_t n = archive_read_data(m_reading, m_buffer.data(), m_buffer.size());
    if (n < 0) return std::unexpected(error_text(m_reading));
    m_read += static_cast<std::uint64_t>(n);
    // A member of exactly the limit passes. The chunk that crosses it is withheld, so at most one
    // chunk is decompressed in excess. The default limit of 1 << 30 bytes reads as 1024 MiB in the
    // message.
    if (m_read > m_limit)
        return std::unexpected(fmt::format("{} is larger than {} MiB when decompressed", m_name, m_limit >> 20));
    return std::string_view(m_buffer.data(), static_cast<std::size_t>(n));
}

std::expected<std::string, std::string> ZipMember::read_all() {
    std::string out;
    for (;;) {
        auto chunk = next_chunk();
        if (!chunk) return std::unexpected(chunk.error());
        if (chunk->empty()) return out;
        // Copied at once, since the next chunk reuses the same buffer.
        out.append(*chunk);
    }
}

std::expected<ZipPackage, std::string> ZipPackage::open(platform::sys::Fd file) {
    auto info = platform::sys::stat_fd(file.get());
    ZipPackage package(std::move(file), info ? info->st_size : 0);
    // This pass is started only to have libarchive recognise the format, then dropped; it still
    // counts in passes().
    auto pass = package.start_pass();
    if (!pass) return std::unexpected(pass.error());
    return package;
}

std::expected<std::pair<ArchivePtr, std::unique_ptr<PassSource>>, std::string> ZipPackage::start_pass() const {
    ++m_passes;
    auto source = std::make_unique<PassSource>(PassSource{m_file.get(), m_size});
    ArchivePtr a(archive_read_new());
    // The seekable reader works from the directory at the end of the file, which is why a seek
    // callback is needed.
    archive_read_support_format_zip_seekable(a.get());
    archive_read_set_read_callback(a.get(), read_callback);
    archive_read_set_seek_callback(a.get(), seek_callback);
    archive_read_set_skip_callback(a.get(), skip_callback);
    // libarchive keeps this raw pointer. The source lives on the heap, so its address holds when
    // the pair or a ZipMember takes over the unique_ptr.
    archive_read_set_callback_data(a.get(), source.get());
    if (archive_read_open1(a.get()) != ARCHIVE_OK) return std::unexpected(error_text(a.get()));
    return std::pair{std::move(a), std::move(source)};
}

std::expected<std::vector<std::string>, std::string> ZipPackage::member_names() const {
    auto pass = start_pass();
    if (!pass) return std::unexpected(pass.error());
    archive* a = pass->first.get();
    std::vector<std::string> names;
    archive_entry* entry = nullptr;
    for (int status; (status = archive_read_next_header(a, &entry)) != ARCHIVE_EOF;) {
        if (status == ARCHIVE_FATAL) break;
        // libarchive's codes fall with severity (OK 0, WARN -20, FAILED -25, FATAL -30), so this
        // keeps entries that carry no more than a warning.
        if (status >= ARCHIVE_WARN && !entry_name(entry).empty()) names.emplace_back(entry_name(entry));
    }
    return names;
}

std::expected<ZipMember, std::string> ZipPackage::find(std::string_view name, std::uint64_t limit) const {
    auto pass = start_pass();
    if (!pass) return std::unexpected(pass.error());
    archive* a = pass->first.get();
    archive_entry* entry = nullptr;
    for (int status; (status = archive_read_next_header(a, &entry)) != ARCHIVE_EOF;) {
        if (status == ARCHIVE_FATAL) return std::unexpected(error_text(a));
        if (status < ARCHIVE_WARN || entry_name(entry) != name) continue;
        if (archive_entry_is_encrypted(entry)) return std::unexpected(fmt::format("{} is encrypted", name));
        // The pass moves into the member while it stands at this entry's data. Among duplicate
        // names the first usable one wins.
        return ZipMember(std::move(pass->first), std::move(pass->second), std::string(name), limit);
    }
    return std::unexpected(fmt::format("{} is not in the package", name));
}

std::expected<void, std::string> ZipPackage::read_members(const std::function<bool(std::string_view)>& wanted,
                                                          const MemberVisitor& visit, std::stop_token stop,
                                                          std::uint64_t limit) const {
    auto pass = start_pass();
    if (!pass) return std::unexpected(pass.error());
    archive* a = pass->first.get();
    archive_entry* entry = nullptr;
    for (int status; (status = archive_read_next_header(a, &entry)) != ARCHIVE_EOF;) {
        // Checked once per header, so a visit under way is not interrupted, and a stop requested
        // during the last visit still ends in success.
        if (stop.stop_requested()) return std::unexpected(std::string(READ_CANCELLED));
        if (status == ARCHIVE_FATAL) return std::unexpected(error_text(a));
        auto name = entry_name(entry);
        if (status < ARCHIVE_WARN || name.empty() || !wanted(name)) continue;
        std::string owned(name);
        // The lent handle serves the member only until the loop reads the next header. An
        // encrypted entry goes to the visitor as a failure, and the visitor decides whether the
        // pass goes on.
        auto done = archive_entry_is_encrypted(entry)
                        ? visit(owned, std::unexpected(fmt::format("{} is encrypted", owned)))
                        : visit(owned, ZipMember(a, owned, limit));
        if (!done) return done;
    }
    return {};
}

} // namespace quillmoor::previews::office
