#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <sys/stat.h>

#include "platform/sys.hpp"
#include "platform/sys_files.hpp"
#include "support/error.hpp"

// File reads and atomic writes for the preview and thumbnail code, beside
// the calls of sys_files.hpp. Errors carry the errno and, as their message,
// its bare text ("No such file or directory (os error 2)") for callers to put
// after their own prefix.
namespace quillmoor::platform::file_io {

using support::Result;

// Opens an existing file for reading only.
Result<sys::Fd> open_for_reading(const std::string& path);

// Reads until `limit` bytes or the end of the file, whichever comes first.
Result<std::string> read_up_to(int fd, std::uint64_t limit);

// One positioned read (pread) into `buffer`; 0 at the end of the file.
Result<std::size_t> read_at(int fd, char* buffer, std::size_t size, std::int64_t offset);

// The whole content of a file (for small files: icons, property lists).
Result<std::string> read_file(const std::string& path);

// A new file beside `final_path` under a unique hidden name, created with
// O_EXCL | O_NOFOLLOW, for writing before it is renamed into place.
struct TempFile {
    sys::Fd fd;
    std::string path;
};
Result<TempFile> create_temp_beside(const std::string& final_path);

// Writes every byte, retrying short writes.
Result<void> write_all(int fd, std::string_view bytes);

// Adds `bytes` at the end of the file at `path`, made (mode 0600) when missing;
// a final symbolic link is refused.
Result<void> append_to_file(const std::string& path, std::string_view bytes);

// Writes `bytes` to `final_path` through a temporary file renamed into place,
// so a reader never finds half a file under the final name.
Result<void> write_file_atomically(const std::string& final_path, std::string_view bytes);

// Copies a file's content to `final_path` the same way.
Result<void> copy_file_atomically(const std::string& source, const std::string& final_path);

// The folder of the running executable (from /proc/self/exe).
Result<std::filesystem::path> executable_dir();

} // namespace quillmoor::platform::file_io
