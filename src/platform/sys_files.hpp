#pragma once

#include <cstdint>
#include <string>

#include <sys/stat.h>

#include "platform/sys.hpp"
#include "support/error.hpp"

// File-system calls for the file operations: each error's message is the
// system's own text followed by the error number ("No such file or
// directory (os error 2)"), so callers can put it at the end of theirs.
namespace quillmoor::platform::sys {

// "{strerror} (os error {code})".
std::string os_error_text(int errno_code);

// Whether a failed call found its disk full (or the user's quota spent).
bool is_out_of_space(const support::Error& error);

// Metadata of a path; Follow::NoLinks looks at a final symbolic link itself.
Result<struct stat> file_status(const std::string& path, Follow follow);

// Whether anything, a dangling symbolic link included, is at the path.
bool entry_exists(const std::string& path);

// Whether a rename may replace an existing entry at the target.
enum class RenameMode { Replace, NoReplace };

// rename(2); NoReplace uses renameat2(RENAME_NOREPLACE) and fails with
// EEXIST when the target exists, also on file systems without that flag.
Result<void> rename_entry(const std::string& from, const std::string& to, RenameMode mode);

// Removes a file or a symbolic link (never what it points to).
Result<void> remove_file(const std::string& path);

// Creates one folder (mode 0777 before the umask); its parent must exist.
Result<void> make_directory(const std::string& path);

// Creates one folder of mode 0700; fails on anything already at the path,
// a symbolic link included.
Result<void> make_private_directory(const std::string& path);

// Removes a folder only when it is empty.
Result<void> remove_empty_directory(const std::string& path);

// Creates a folder and its missing parents; an existing folder is accepted.
Result<void> make_directories(const std::string& path);

// Removes a tree without following symbolic links inside it.
Result<void> remove_tree(const std::string& path);

// The target text of a symbolic link, and a new link with that text.
Result<std::string> read_link(const std::string& path);
Result<void> make_symlink(const std::string& target, const std::string& path);

// Absolute path with links and ".." resolved (realpath).
Result<std::string> canonical_path(const std::string& path);

// Which metadata a copied file takes from its source besides its bytes.
enum class CopyMetadata { Mode, ModeAndTimes };

// Copies a regular file's bytes into a new file at `to`, created with
// O_EXCL | O_NOFOLLOW so nothing already there is written through. The
// source is opened without following a final link. A failed copy removes
// the partial file. Gives the number of bytes copied.
Result<std::uint64_t> copy_file_to_new(const std::string& from, const std::string& to, CopyMetadata metadata);

// The permission bits a file created now gets: 0666 less the process's umask
// (read from /proc: umask() reads it only by changing it for every thread).
mode_t new_file_mode();

// Sets the permission bits of a file; a symbolic link is refused, not followed.
Result<void> set_file_mode(const std::string& path, mode_t mode);

// Sets an entry's access and modification times to now (following links),
// so that those who watch its times see it changed.
Result<void> touch_entry(const std::string& path);

} // namespace quillmoor::platform::sys
