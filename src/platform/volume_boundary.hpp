#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Which mounted volume a local path belongs to, answered from the text alone
// (no disk access). Removable and extra disks are mounted one level below a
// container folder; every other path belongs to the system volume.
namespace quillmoor::volume_boundary {

// A folder whose children (at `depth` components below it) are mount points of volumes.
struct VolumeContainer {
    std::string prefix; // already normalised
    std::size_t depth = 1;
};

// Drops trailing "/" (an empty result becomes "/"); nothing else changes:
// "\" is a name character and "." / ".." / "//" inside stay as they are.
std::string normalize(std::string_view path);

// The containers for `user`: /run/media/{user}, /media/{user}, /media and /mnt,
// each naming volumes one level below it. An empty user leaves out the per-user ones.
std::vector<VolumeContainer> containers_for_user(std::string_view user);

// The containers of the user running the program, built once.
const std::vector<VolumeContainer>& default_containers();

// The mount point of the volume holding `path`, or none for the system volume.
std::optional<std::string> volume_root_with(std::string_view path, const std::vector<VolumeContainer>& containers);

// True when the two paths lie on different volumes.
bool volume_separated_with(std::string_view a, std::string_view b, const std::vector<VolumeContainer>& containers);

// volume_separated_with over default_containers().
bool volume_separated(std::string_view a, std::string_view b);

// True when a walk rooted at `root` would enter a volume container by reaching
// `path`; a walk rooted at or inside a container is not restricted.
bool crosses_volume_boundary_with(std::string_view root, std::string_view path,
                                  const std::vector<VolumeContainer>& containers);

// True for the file-system root ("/", "//", "").
bool is_system_root(std::string_view path);

} // namespace quillmoor::volume_boundary
