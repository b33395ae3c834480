/*
 * Runs tables of literal paths through the volume functions: what normalizing changes, which
 * volume root a path has, whether two paths lie on different volumes, and whether going from a
 * root to a path enters a volume container. The functions ending in _with take the container list
 * as an argument, so the cases share one list built for a fixed user.
 */
#include <gtest/gtest.h>

#include "platform/volume_boundary.hpp"

using namespace quillmoor::volume_boundary;

namespace {
// The list depends on the user: /run/media/alice/USB is a volume here, while /run/media/bob/USB
// has no root.
const auto CONTAINERS = containers_for_user("alice");
}

TEST(VolumeBoundary, Normalize) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"", "/"}, {"///", "/"}, {"/home/x/", "/home/x"}, {"/a\\b/", "/a\\b"}, {"/a//b/./c", "/a//b/./c"},
    };
    // Only trailing slashes go, and nothing left becomes "/"; doubled inner slashes, "." parts and
    // backslashes stay.
    for (const auto& c : cases) EXPECT_EQ(normalize(c.in), c.out) << c.in;
}

TEST(VolumeBoundary, VolumeRoot) {
    struct Case {
        const char* path;
        std::optional<std::string> root;
    } cases[] = {
        {"/media/Disk/a/b", "/media/Disk"},
        {"/media//Disk", "/media/Disk"},
        {"/media", std::nullopt},
        {"/media/", std::nullopt},
        {"/mediaX/a", std::nullopt},
        {"/mnt/backup/photos", "/mnt/backup"},
        {"/run/media/alice/USB/x", "/run/media/alice/USB"},
        {"/run/media/bob/USB/x", std::nullopt},
        {"/media/alice/USB/x", "/media/alice/USB"},
        {"/media/alice", "/media/alice"},
        {"/home/alice", std::nullopt},
        {"c:/data", std::nullopt},
    };
    // The innermost container decides: /media/alice/USB/x has the root /media/alice/USB, although
    // /media/alice alone counts as a volume of /media.
    for (const auto& c : cases) EXPECT_EQ(volume_root_with(c.path, CONTAINERS), c.root) << c.path;
}

TEST(VolumeBoundary, Separation) {
    struct Case {
        const char* a;
        const char* b;
        bool separated;
    } cases[] = {
        {"/home/a", "/home/b", false},
        {"/media/A/x", "/media/B", true},
        {"/media/A", "/media/A/deep", false},
        {"/", "/media/A", true},
        {"/media", "/media/A", true},
        {"/mnt/a", "/media/a", true},
        {"/run/media/alice/A", "/run/media/alice/B/c", true},
    };
    // A path on no volume is separated from one that has a root, so /media and /media/A differ,
    // while /home/a and /home/b do not.
    for (const auto& c : cases)
        EXPECT_EQ(volume_separated_with(c.a, c.b, CONTAINERS), c.separated) << c.a << " | " << c.b;
}

TEST(VolumeBoundary, CrossingIntoAContainer) {
    struct Case {
        const char* root;
        const char* path;
        bool crosses;
    } cases[] = {
        {"/", "/media", true},           {"/", "/media/A", true},       {"/", "/mnt/x", true},
        {"/", "/run/media/alice", true}, {"/media", "/media/A", false}, {"/media/A", "/media/A/b", false},
        {"/home/x", "/home/x/y", false}, {"/", "/mntX", false},         {"/mnt/", "/mnt/a", false},
    };
    // Starting at a container is no crossing, so /media to /media/A is false here although the
    // same pair counts as separated above. Names match by whole parts: /mntX is not /mnt.
    for (const auto& c : cases)
        EXPECT_EQ(crosses_volume_boundary_with(c.root, c.path, CONTAINERS), c.crosses) << c.root << " | " << c.path;
    EXPECT_FALSE(crosses_volume_boundary_with("/", "/media/A", {}));
}

TEST(VolumeBoundary, SystemRoot) {
    EXPECT_TRUE(is_system_root("/"));
    EXPECT_TRUE(is_system_root("//"));
    EXPECT_TRUE(is_system_root(""));
    EXPECT_FALSE(is_system_root("/home"));
    EXPECT_FALSE(is_system_root("C:/"));
}
