// Opening a file below an open folder without following any link: both the
// one-call way and the walk by components give the same answers.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "helpers/temp_dir.hpp"
#include "platform/sys.hpp"
#include "platform/sys_at.hpp"

namespace sys = quillmoor::platform::sys;
namespace fs = std::filesystem;

// Every path is tried both ways against one open root folder. The tree holds links to a file and a
// folder, each once leading outside and once staying inside, so a refusal can't be explained by
// the target alone.
TEST(OpenBeneath, OpensFilesBelowTheFolderAndNothingThroughALinkOrAbove) {
    quillmoor::testing::TempDir tmp;
    fs::create_directories(tmp / "root/sub");
    fs::create_directories(tmp / "outside");
    std::ofstream(tmp / "root/a.txt") << "inside";
    std::ofstream(tmp / "root/sub/b.txt") << "deeper";
    std::ofstream(tmp / "outside/secret.txt") << "secret";
    fs::create_symlink(tmp / "outside/secret.txt", tmp / "root/to-secret");
    fs::create_symlink("a.txt", tmp / "root/to-sibling");
    fs::create_symlink(tmp / "outside", tmp / "root/to-outside");
    fs::create_symlink("sub", tmp / "root/to-sub");
    auto root = sys::open_directory((tmp / "root").string(), sys::Follow::NoLinks);
    ASSERT_TRUE(root);

    // A dot and a doubled slash are harmless and must still open. "sub/../../outside/secret.txt"
    // goes down one level and up two, so it leaves the root although it starts inside it.
    const struct {
        const char* relative;
        const char* content; // nullptr: refused
    } cases[] = {
        {"a.txt", "inside"},
        {"./sub//b.txt", "deeper"},
        {"to-secret", nullptr},
        {"to-sibling", nullptr}, // even a link that stays inside
        {"to-outside/secret.txt", nullptr},
        {"to-sub/b.txt", nullptr},
        {"../outside/secret.txt", nullptr},
        {"sub/../../outside/secret.txt", nullptr},
        {"missing.txt", nullptr},
        {"", nullptr},
    };
    for (auto way : {sys::BeneathWay::OneCall, sys::BeneathWay::PerComponent}) {
        for (const auto& c : cases) {
            auto opened = sys::open_beneath(root->get(), c.relative, way);
            std::string label =
                std::string(c.relative) + (way == sys::BeneathWay::OneCall ? " (one call)" : " (per component)");
            if (!c.content) {
                // Either an error or a descriptor of something other than a regular file counts as
                // refused, so answering the empty path with the folder itself would pass. The
                // status is read only when the open succeeded.
                EXPECT_FALSE(opened && S_ISREG(sys::stat_fd(opened->get())->st_mode)) << label;
                continue;
            }
            ASSERT_TRUE(opened) << label << ": " << opened.error().message;
            char buffer[16] = {};
            // The longest expected content is 6 bytes, so 16 are enough. A failed read returns -1
            // and is turned into an empty string, which fails the comparison instead of becoming a
            // huge length.
            auto n = ::read(opened->get(), buffer, sizeof buffer);
            EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), c.content) << label;
        }
    }
}
