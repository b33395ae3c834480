#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include <sys/types.h>

#include "platform/sys.hpp"

// File creation that never follows a planted link: everything below a folder
// we opened is addressed relative to its descriptor, new files are created
// exclusively and final links are refused.
namespace quillmoor::platform::sys {

// Opens a file for reading (following links, as opening a named file does).
Result<Fd> open_for_reading(const std::string& path);

// Opens the file at `relative` below the folder `dir` for reading, resolved
// in one step so that what was checked is what is read: no symbolic link is
// followed anywhere on the way and no ".." leads above `dir`. A pipe or
// device opens without waiting; the caller checks the kind on the
// descriptor. Without openat2 in the kernel it goes one component at a time;
// `way` picks that walk also where openat2 exists.
enum class BeneathWay { OneCall, PerComponent };
Result<Fd> open_beneath(int dir, const std::string& relative, BeneathWay way = BeneathWay::OneCall);

// Opens the folder `name` inside `dir`, creating it first when missing.
// A link in its place is refused.
Result<Fd> open_or_create_dir_at(int dir, const std::string& name, mode_t mode);

// Creates `name` inside `dir` for writing; fails when anything has that name.
Result<Fd> create_file_exclusive_at(int dir, const std::string& name, mode_t mode);

// Writes every byte, retrying short writes and interruptions.
Result<void> write_all(int fd, const std::byte* data, std::size_t size);

// Renames `from` to `to`, both inside `dir`, replacing a file at `to`.
Result<void> rename_at(int dir, const std::string& from, const std::string& to);

// Removes the file `name` inside `dir`.
Result<void> remove_file_at(int dir, const std::string& name);

// Runs `work` on a thread of its own whose working folder is `dir`, leaving
// every other thread's working folder alone. For libraries that can only
// write relative to the working folder.
Result<void> run_in_working_dir(int dir, const std::function<void()>& work);

} // namespace quillmoor::platform::sys
