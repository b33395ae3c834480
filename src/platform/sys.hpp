#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <sys/stat.h>
#include <sys/types.h>

#include "support/error.hpp"

// The one layer that touches errno: each system call the program needs,
// returning a Result whose error carries the errno and its text.
namespace quillmoor::platform::sys {

using support::Result;

// An owned file descriptor, closed when dropped.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd();
    Fd(Fd&& other) noexcept : m_fd(other.release()) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return m_fd; }
    int release() {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd = -1;
};

// Whether a call resolves a final symbolic link or looks at the link itself.
enum class Follow { Links, NoLinks };

// "{path}: {strerror}" for an errno, the form walk messages use.
std::string describe_errno(std::string_view path, int errno_code);

// Replaces the running program with the executable at `path` (argv ends with
// a null pointer). Returns only when that fails, with the reason.
support::Error exec_program(const char* path, char* const argv[]);

// The stage at which writing a private file failed.
enum class FileStage { Create, Write };

// Replaces `path` with a new file of mode 0600 holding `bytes`, refusing to
// follow a link or reuse a file someone else made in the meantime. The
// error's kind is Io; its errno tells the cause and `stage` where it happened.
Result<void> write_private_file(const std::string& path, std::string_view bytes, FileStage* stage = nullptr);

// Opens a directory for listing. NoLinks refuses a final symbolic link.
Result<Fd> open_directory(const std::string& path, Follow follow);

// Metadata of `name` inside the open directory `dir` (or of a path when dir is AT_FDCWD).
Result<struct stat> stat_at(int dir, const char* name, Follow follow);

// Metadata of an open descriptor.
Result<struct stat> stat_fd(int fd);

// One name read from a directory, with the kind the directory reports
// (DT_REG, DT_DIR, DT_LNK, ..., or DT_UNKNOWN when the file system does not say).
struct RawDirent {
    std::string_view name;
    unsigned char type;
};

// The path of the entry `name` of the folder `dir` (one "/" between them).
std::string join_path(const std::string& dir, std::string_view name);

// Reads the names of an open directory in large batches (getdents64).
// "." and ".." are left out.
class DirectoryReader {
public:
    explicit DirectoryReader(int dir);
    ~DirectoryReader();
    DirectoryReader(const DirectoryReader&) = delete;
    DirectoryReader& operator=(const DirectoryReader&) = delete;

    // The next entry; an empty optional at the end. The name stays valid until the next call.
    Result<std::optional<RawDirent>> next();

private:
    Result<bool> refill();

    int m_dir;
    std::unique_ptr<std::byte[]> m_buffer;
    std::size_t m_filled = 0;
    std::size_t m_offset = 0;
};

} // namespace quillmoor::platform::sys
