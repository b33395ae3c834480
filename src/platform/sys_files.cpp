/*
 * Carries out file operations by path and reports failures as errors holding the errno text, with
 * a missing entry told apart as NotFound. Functions that take a path first refuse one with an
 * embedded NUL, then make the system or library call. Copying is the longest route: the source is
 * opened and checked, the bytes go over by the cheapest method that works, and mode and times are
 * set last. A copy that fails after its target was created removes that target again.
 */
#include "platform/sys_files.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <fmt/format.h>

namespace quillmoor::platform::sys {

namespace {

constexpr std::size_t COPY_CHUNK_BYTES = 8 * 1024 * 1024;
constexpr std::size_t FALLBACK_BUFFER_BYTES = 1024 * 1024;

support::Error os_error(int code) {
    return support::make_error(code == ENOENT ? support::ErrorKind::NotFound : support::ErrorKind::Io,
                               os_error_text(code), code);
}

// c_str() ends at the first NUL, so without this check a name such as "a", NUL, "b" would act on
// "a".
Result<void> check_path(const std::string& path) {
    if (path.find('\0') != std::string::npos) return std::unexpected(os_error(EINVAL));
    return {};
}

Result<void> from_error_code(const std::error_code& ec) {
    if (!ec) return {};
    return std::unexpected(os_error(ec.value()));
}

// Reads and writes through a buffer, for pairs copy_file_range refuses.
Result<std::uint64_t> copy_by_buffer(int in, int out) {
    std::vector<char> buffer(FALLBACK_BUFFER_BYTES);
    std::uint64_t total = 0;
    for (;;) {
        ssize_t got = ::read(in, buffer.data(), buffer.size());
        // A signal arrived before any byte was read, so the same read is simply tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::unexpected(os_error(errno));
        if (got == 0) return total;
        // A write may take less than it was given: if 400,000 of 1,048,576 bytes went out, the
        // next write starts at 400,000 with 648,576 left.
        for (ssize_t done = 0; done < got;) {
            ssize_t put = ::write(out, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) return std::unexpected(os_error(errno));
            done += put;
        }
        total += static_cast<std::uint64_t>(got);
    }
}

// A shared-extent clone where the file system offers one, else an in-kernel
// copy, else the buffer copy.
Result<std::uint64_t> copy_bytes(int in, int out, std::uint64_t size) {
    // A clone covers the whole file and reports no count, so the caller's size is the answer. Any
    // failure here just leads on to copying.
    if (::ioctl(out, FICLONE, in) == 0) return size;
    std::uint64_t total = 0;
    for (;;) {
        // Null offsets make the kernel use and advance both descriptors' own positions, so each
        // round continues where the last one stopped.
        ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, COPY_CHUNK_BYTES, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int code = errno;
            bool unsupported = code == EXDEV || code == EINVAL || code == ENOSYS || code == EOPNOTSUPP;
            // Switching is allowed only while nothing has been copied; after that, the same errors
            // are returned to the caller.
            if (unsupported && total == 0) return copy_by_buffer(in, out);
            return std::unexpected(os_error(code));
        }
        if (n == 0) return total;
        total += static_cast<std::uint64_t>(n);
    }
}

Result<Fd> open_regular_source(const std::string& from) {
    // O_NONBLOCK lets a FIFO open at once so that the check below can refuse it. The check uses
    // the descriptor, so the file checked is the one read.
    int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) return std::unexpected(os_error(errno));
    Fd source(in);
    auto st = TRY(stat_fd(source.get()));
    // A FIFO or device would block or never end; only regular files are copied as bytes.
    if (!S_ISREG(st.st_mode)) return std::unexpected(os_error(EINVAL));
    return source;
}

Result<void> finish_copy(int out, const struct stat& st, CopyMetadata metadata) {
    // The mask drops the file type and keeps permissions, set-id and sticky bits: 0100644 becomes
    // 0644. Unlike a mode given to open, this is not cut by the umask.
    if (::fchmod(out, st.st_mode & 07777) != 0) return std::unexpected(os_error(errno));
    if (metadata == CopyMetadata::ModeAndTimes) {
        // Access time first, then modification time, as futimens expects. This has to follow the
        // writing, which would change the modification time again.
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        if (::futimens(out, times) != 0) return std::unexpected(os_error(errno));
    }
    return {};
}

} // namespace

// A used-up quota counts as a full disk.
bool is_out_of_space(const support::Error& error) { return error.errno_code == ENOSPC || error.errno_code == EDQUOT; }

std::string os_error_text(int errno_code) {
    return fmt::format("{} (os error {})", std::strerror(errno_code), errno_code);
}

Result<struct stat> file_status(const std::string& path, Follow follow) {
    TRY(check_path(path));
    struct stat st {};
    int rc = follow == Follow::Links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (rc != 0) return std::unexpected(os_error(errno));
    return st;
}

// Looks at the link itself, so a dangling link exists. Any failure reads as false, including a
// folder that may not be searched.
bool entry_exists(const std::string& path) { return file_status(path, Follow::NoLinks).has_value(); }

Result<void> rename_entry(const std::string& from, const std::string& to, RenameMode mode) {
    TRY(check_path(from));
    TRY(check_path(to));
    if (mode == RenameMode::Replace) {
        if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(os_error(errno));
        return {};
    }
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    int code = errno;
    // Only these two codes lead to the fallback. Others are the real answer, such as EEXIST when
    // `to` is taken.
    if (code != EINVAL && code != ENOSYS) return std::unexpected(os_error(code));
    // The file system lacks the flag: check, then rename (we hold the operation lock).
    if (entry_exists(to)) return std::unexpected(os_error(EEXIST));
    if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(os_error(errno));
    return {};
}

Result<void> remove_file(const std::string& path) {
    TRY(check_path(path));
    if (::unlink(path.c_str()) != 0) return std::unexpected(os_error(errno));
    return {};
}

Result<void> make_directory(const std::string& path) {
    TRY(check_path(path));
    // The umask trims this: with 022 the folder gets 0755.
    if (::mkdir(path.c_str(), 0777) != 0) return std::unexpected(os_error(errno));
    return {};
}

Result<void> make_private_directory(const std::string& path) {
    TRY(check_path(path));
    if (::mkdir(path.c_str(), 0700) != 0) return std::unexpected(os_error(errno));
    return {};
}

Result<void> remove_empty_directory(const std::string& path) {
    TRY(check_path(path));
    if (::rmdir(path.c_str()) != 0) return std::unexpected(os_error(errno));
    return {};
}

Result<void> make_directories(const std::string& path) {
    TRY(check_path(path));
    std::error_code ec;
    // Creates missing parents too; a folder that already exists is no error.
    std::filesystem::create_directories(path, ec);
    return from_error_code(ec);
}

Result<void> remove_tree(const std::string& path) {
    TRY(check_path(path));
    std::error_code ec;
    // A missing path counts as success, and links inside the tree are removed without touching
    // what they point to.
    std::filesystem::remove_all(path, ec);
    return from_error_code(ec);
}

Result<std::string> read_link(const std::string& path) {
    TRY(check_path(path));
    std::vector<char> buffer(256);
    for (;;) {
        ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0) return std::unexpected(os_error(errno));
        // readlink cuts a long target silently, so a full buffer may mean a cut one. With 256
        // bytes, a target of 255 is accepted and one of 256 is read again with 512.
        if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(n));
        buffer.resize(buffer.size() * 2);
    }
}

Result<void> make_symlink(const std::string& target, const std::string& path) {
    // The target is stored as text and need not exist.
    TRY(check_path(target));
    TRY(check_path(path));
    if (::symlink(target.c_str(), path.c_str()) != 0) return std::unexpected(os_error(errno));
    return {};
}

Result<std::string> canonical_path(const std::string& path) {
    TRY(check_path(path));
    // Given a null buffer, realpath allocates the result with malloc, hence the free. It fails if
    // a part of the path is missing.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return std::unexpected(os_error(errno));
    return std::string(resolved.get());
}

mode_t new_file_mode() {
    constexpr mode_t USUAL_UMASK = 022;
    // The umask call can only read the mask by replacing it for the whole process; this file shows
    // it without a change.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (!line.starts_with("Umask:")) continue;
        // Skips the six characters of "Umask:" and reads octal: a mask of 0022 gives 0666 & ~022 =
        // 0644.
        mode_t mask = static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
        return 0666 & ~(mask & 0777);
    }
    return 0666 & ~USUAL_UMASK;
}

Result<void> set_file_mode(const std::string& path, mode_t mode) {
    TRY(check_path(path));
    // Needs read permission on the file. A final link makes the open fail, so its target keeps its
    // mode.
    Fd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0) return std::unexpected(os_error(errno));
    if (::fchmod(file.get(), mode & 07777) != 0) return std::unexpected(os_error(errno));
    return {};
}

Result<void> touch_entry(const std::string& path) {
    TRY(check_path(path));
    // Null times mean now, for both access and modification. Flags of 0 follow a link to its
    // target.
    if (::utimensat(AT_FDCWD, path.c_str(), nullptr, 0) != 0) return std::unexpected(os_error(errno));
    return {};
}

Result<std::uint64_t> copy_file_to_new(const std::string& from, const std::string& to, CopyMetadata metadata) {
    TRY(check_path(to));
    Fd source = TRY(open_regular_source(from));
    auto st = TRY(stat_fd(source.get()));
    // Private to the owner while the bytes arrive; finish_copy sets the final mode. O_EXCL fails
    // on an existing name, and that return comes before the cleanup, so an existing file is not
    // removed.
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) return std::unexpected(os_error(errno));
    Fd target(out);
    auto copied = copy_bytes(source.get(), target.get(), static_cast<std::uint64_t>(st.st_size));
    // After a failed copy the metadata step is skipped, and the empty success leaves the copy's
    // own error to be reported.
    auto finished = copied ? finish_copy(target.get(), st, metadata) : Result<void>{};
    if (!copied || !finished) {
        ::unlink(to.c_str());
        return std::unexpected(!copied ? copied.error() : finished.error());
    }
    return *copied;
}

} // namespace quillmoor::platform::sys
