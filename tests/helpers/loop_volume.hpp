#pragma once

#include <filesystem>
#include <string>

namespace quillmoor::testing {

// A small ext4 volume in an image file below `base`, mounted on `base`/`name`
// on demand: an unplugged volume leaves that folder behind, and a full one
// is one `fill()` away. Needs root and loop devices; ready() tells.
class LoopVolume {
public:
    LoopVolume(const std::filesystem::path& base, const std::string& name, int megabytes = 8);
    ~LoopVolume();
    LoopVolume(const LoopVolume&) = delete;
    LoopVolume& operator=(const LoopVolume&) = delete;

    bool ready() const { return m_ready; }
    const std::filesystem::path& mount_point() const { return m_mount_point; }
    bool mount();
    bool unmount();
    // Writes a filler file until the volume has no space left.
    void fill();

private:
    std::filesystem::path m_image, m_mount_point;
    bool m_ready = false, m_mounted = false;
};

} // namespace quillmoor::testing
