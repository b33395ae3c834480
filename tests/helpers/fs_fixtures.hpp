#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "helpers/temp_dir.hpp"

namespace quillmoor::testing {

// A folder on the memory file system, another device than the system
// temporary folder, so a move between the two crosses file systems.
inline constexpr const char* SHM_BASE = "/dev/shm";

void write_file(const std::string& path, const std::string& content);
std::string read_file(const std::string& path);
bool exists_no_follow(const std::string& path);

// A private Trash home for this test process: XDG_DATA_HOME points at a
// fresh folder on disk (GLib reads it once and refuses memory file systems),
// removed at exit. Call it before anything asks GLib for user folders.
const std::filesystem::path& isolated_trash_home();

// Runs `body` in a child process as the unprivileged user "nobody" (the
// tests run as root, which read-only folders do not stop) and gives its
// exit status; the child's gtest assertions are not seen, so `body`
// reports through its return value.
int run_unprivileged(const std::function<int()>& body);

// Hands `path` (and everything below) to the unprivileged user.
void give_to_unprivileged(const std::string& path);

} // namespace quillmoor::testing
