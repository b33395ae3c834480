/*
 * Wraps basic Linux calls so that a failure comes back as an error value carrying the errno.
 * Descriptors opened here travel in Fd, which closes them when dropped. DirectoryReader works in
 * two steps: refill fetches a batch of records into the buffer, and next walks that batch by
 * offset, calling refill again once it is used up.
 */
#include "platform/sys.hpp"

#include <cerrno>
#include <cstring>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/sys_errors.hpp"

namespace quillmoor::platform::sys {

namespace {

constexpr std::size_t READ_BUFFER_BYTES = 64 * 1024;

// The layout getdents64 writes; glibc declares no type for it.
struct LinuxDirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    // Ends with a NUL. Its length varies, so only d_reclen tells where the next record starts.
    char d_name[];
};

bool is_dot_or_dot_dot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

} // namespace

Fd::~Fd() {
    if (m_fd >= 0) ::close(m_fd);
}

Fd& Fd::operator=(Fd&& other) noexcept {
    // Without this check, moving an Fd to itself would close the descriptor and then store its
    // dead number again.
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = other.release();
    }
    return *this;
}

std::string describe_errno(std::string_view path, int errno_code) {
    return fmt::format("{}: {} (os error {})", path, std::strerror(errno_code), errno_code);
}

support::Error exec_program(const char* path, char* const argv[]) {
    ::execv(path, argv);
    return errno_error("restart", path, errno);
}

Result<void> write_private_file(const std::string& path, std::string_view bytes, FileStage* stage) {
    ::unlink(path.c_str());
    // Set before each call, so after a failure it names the step that was being tried.
    if (stage) *stage = FileStage::Create;
    Fd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0) return std::unexpected(errno_error("create", path, errno));
    if (stage) *stage = FileStage::Write;
    if (::write(file.get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        return std::unexpected(errno_error("write", path, errno));
    return {};
}

Result<Fd> open_directory(const std::string& path, Follow follow) {
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow == Follow::NoLinks ? O_NOFOLLOW : 0);
    int fd = ::open(path.c_str(), flags);
    if (fd < 0) return std::unexpected(errno_error("open directory", path, errno));
    return Fd(fd);
}

Result<struct stat> stat_at(int dir, const char* name, Follow follow) {
    struct stat st {};
    int flags = follow == Follow::NoLinks ? AT_SYMLINK_NOFOLLOW : 0;
    if (::fstatat(dir, name, &st, flags) != 0) return std::unexpected(errno_error("read metadata", name, errno));
    return st;
}

Result<struct stat> stat_fd(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(errno_error("read metadata", "descriptor", errno));
    return st;
}

std::string join_path(const std::string& dir, std::string_view name) {
    std::string path;
    path.reserve(dir.size() + 1 + name.size());
    path = dir;
    // "/a" and "b" give "/a/b", while "/" and "b" give "/b" without a second slash.
    if (!path.ends_with('/')) path += '/';
    path += name;
    return path;
}

// The descriptor is borrowed: it must stay open while the reader is in use, and the destructor
// does not close it.
DirectoryReader::DirectoryReader(int dir) : m_dir(dir), m_buffer(new std::byte[READ_BUFFER_BYTES]) {}

DirectoryReader::~DirectoryReader() = default;

// Answers false at the end of the directory, where getdents64 returns 0.
Result<bool> DirectoryReader::refill() {
    long n = ::syscall(SYS_getdents64, m_dir, m_buffer.get(), READ_BUFFER_BYTES);
    if (n < 0) return std::unexpected(errno_error("list directory", "descriptor", errno));
    m_filled = static_cast<std::size_t>(n);
    m_offset = 0;
    return n > 0;
}

Result<std::optional<RawDirent>> DirectoryReader::next() {
    for (;;) {
        // Both counters start at 0, so the first call already lands here and fills the buffer.
        if (m_offset >= m_filled) {
            bool more = TRY(refill());
            if (!more) return std::optional<RawDirent>{};
        }
        auto* entry = reinterpret_cast<const LinuxDirent64*>(m_buffer.get() + m_offset);
        // Moves on before the dot check; otherwise "." would be looked at forever.
        m_offset += entry->d_reclen;
        if (is_dot_or_dot_dot(entry->d_name)) continue;
        return std::optional<RawDirent>(RawDirent{std::string_view(entry->d_name), entry->d_type});
    }
}

} // namespace quillmoor::platform::sys
