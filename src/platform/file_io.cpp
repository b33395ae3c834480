/*
 * Turns POSIX file calls into Results that carry the errno of a failure. Whole-file writes and
 * copies go through a temporary file: create_temp_beside opens it, write_all fills it, and
 * finish_temp closes it and renames it over the final name. A step that fails once the temporary
 * file exists unlinks it, so the final name keeps its earlier content.
 */
#include "platform/file_io.hpp"

#include <cerrno>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

namespace quillmoor::platform::file_io {

namespace {

constexpr std::size_t CHUNK_BYTES = 64 * 1024;

support::Error os_error(int code) {
    auto kind = code == ENOENT ? support::ErrorKind::NotFound : support::ErrorKind::Io;
    return support::make_error(kind, sys::os_error_text(code), code);
}

// Each thread seeds its own generator, so no lock is needed. The number is padded to 16 hex
// digits.
std::string unique_suffix() {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    return fmt::format("{:016x}", generator());
}

// The name stays in the final folder because rename cannot cross file systems: "/a/b.png" becomes
// "/a/.b.png.partial-" plus the suffix, and a bare "b.png" gets no folder part.
std::string temp_name_beside(const std::string& final_path) {
    auto slash = final_path.rfind('/');
    std::string folder = slash == std::string::npos ? "" : final_path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? final_path : final_path.substr(slash + 1);
    return fmt::format("{}.{}.partial-{}", folder, name, unique_suffix());
}

Result<void> finish_temp(TempFile temp, const std::string& final_path) {
    // Takes the descriptor out of `temp` so that it is closed once, here, where a late write error
    // can still stop the rename.
    int fd = temp.fd.release();
    if (::close(fd) != 0) {
        // Saved first, since unlink may overwrite errno.
        int code = errno;
        ::unlink(temp.path.c_str());
        return std::unexpected(os_error(code));
    }
    if (::rename(temp.path.c_str(), final_path.c_str()) != 0) {
        int code = errno;
        ::unlink(temp.path.c_str());
        return std::unexpected(os_error(code));
    }
    return {};
}

} // namespace

Result<sys::Fd> open_for_reading(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(os_error(errno));
    return sys::Fd(fd);
}

Result<std::string> read_up_to(int fd, std::uint64_t limit) {
    std::string out;
    while (out.size() < limit) {
        // With a limit of 100000 the first read asks for 65536 bytes and, if that is filled, the
        // next asks for 34464, so the result never exceeds the limit.
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK_BYTES, limit - out.size()));
        std::size_t old = out.size();
        out.resize(old + want);
        ssize_t n = ::read(fd, out.data() + old, want);
        if (n < 0 && errno == EINTR) {
            // Drops the space added for the interrupted read; otherwise its zero bytes would stay
            // in the result.
            out.resize(old);
            continue;
        }
        if (n < 0) return std::unexpected(os_error(errno));
        out.resize(old + static_cast<std::size_t>(n));
        if (n == 0) break;
    }
    return out;
}

Result<std::size_t> read_at(int fd, char* buffer, std::size_t size, std::int64_t offset) {
    for (;;) {
        ssize_t n = ::pread(fd, buffer, size, offset);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::unexpected(os_error(errno));
    }
}

Result<std::string> read_file(const std::string& path) {
    auto fd = TRY(open_for_reading(path));
    return read_up_to(fd.get(), UINT64_MAX);
}

Result<TempFile> create_temp_beside(const std::string& final_path) {
    std::string path = temp_name_beside(final_path);
    // O_EXCL turns a name clash into an error instead of opening an existing file. The umask
    // narrows mode 0666.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(os_error(errno));
    return TempFile{sys::Fd(fd), std::move(path)};
}

Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(os_error(errno));
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Result<void> append_to_file(const std::string& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(os_error(errno));
    sys::Fd owned(fd);
    return write_all(owned.get(), bytes);
}

Result<void> write_file_atomically(const std::string& final_path, std::string_view bytes) {
    auto temp = TRY(create_temp_beside(final_path));
    if (auto written = write_all(temp.fd.get(), bytes); !written) {
        ::unlink(temp.path.c_str());
        return written;
    }
    return finish_temp(std::move(temp), final_path);
}

Result<void> copy_file_atomically(const std::string& source, const std::string& final_path) {
    auto in = TRY(open_for_reading(source));
    auto temp = TRY(create_temp_beside(final_path));
    for (;;) {
        // Comes back shorter than a chunk only at the end of the file, so an empty chunk means
        // done: 100 KiB arrives as 64, 36 and 0.
        auto chunk = read_up_to(in.get(), CHUNK_BYTES);
        if (chunk && chunk->empty()) break;
        // A failed read takes the form of a failed write, so one branch cleans up after both.
        auto written = chunk ? write_all(temp.fd.get(), *chunk) : Result<void>(std::unexpected(chunk.error()));
        if (!written) {
            ::unlink(temp.path.c_str());
            return written;
        }
    }
    return finish_temp(std::move(temp), final_path);
}

Result<std::filesystem::path> executable_dir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected(os_error(ec.value()));
    return exe.parent_path();
}

} // namespace quillmoor::platform::file_io
