/*
 * Builds an ext4 image with shell commands, then mounts, unmounts and fills it. The constructor
 * keeps its outcome in a flag, without which mount() runs nothing and answers false.
 */
#include "helpers/loop_volume.hpp"

#include <cstdlib>

#include <fmt/format.h>

namespace quillmoor::testing {

namespace {

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

} // namespace

LoopVolume::LoopVolume(const std::filesystem::path& base, const std::string& name, int megabytes)
    : m_image(base / (name + ".img")), m_mount_point(base / name) {
    std::filesystem::create_directories(m_mount_point);
    m_ready =
        run(fmt::format("truncate -s {}M '{}' && mkfs.ext4 -q -F '{}'", megabytes, m_image.string(), m_image.string()));
}

LoopVolume::~LoopVolume() {
    if (m_mounted) unmount();
}

bool LoopVolume::mount() {
    m_mounted = m_ready && run(fmt::format("mount -o loop '{}' '{}'", m_image.string(), m_mount_point.string()));
    return m_mounted;
}

bool LoopVolume::unmount() {
    bool done = run(fmt::format("umount '{}'", m_mount_point.string()));
    // After a failed umount the flag stays set, so the destructor tries once more.
    if (done) m_mounted = false;
    return done;
}

// dd gets no count, so it ends in an error once the space is gone; that is why its result is
// dropped. Call it while mounted: otherwise the path lies in the plain folder underneath.
void LoopVolume::fill() {
    (void)run(fmt::format("dd if=/dev/zero of='{}' bs=4k", (m_mount_point / ".filler").string()));
}

} // namespace quillmoor::testing
