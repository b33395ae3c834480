/*
 * Checks the life of a process's private temporary folder and the sweep that clears what dead
 * processes left. The first test asks for the run folder, makes a staging folder inside it,
 * removes it and asks again. The second fills the root with leftovers of dead and living owners,
 * sweeps, and compares what remains by name. The run folder is remembered by the process between
 * calls, so both tests end by removing it.
 */
#include "platform/private_temp.hpp"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "helpers/archive_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
namespace platform = quillmoor::platform;
using quillmoor::testing::PrivateTemp;

// Above the kernel's largest pid_max: no process ever has it.
const std::string GONE = "4194305";
// This test's own pid, which is in use for as long as the test runs.
const std::string ALIVE = std::to_string(::getpid());

void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "left behind";
}

TEST(PrivateTempFolder, EachProcessWritesInARunFolderOfItsOwnThatGoesAtQuit) {
    PrivateTemp temp;
    auto root = platform::private_temp_root();
    auto run = platform::private_temp_dir();
    ASSERT_TRUE(root && run);
    EXPECT_EQ(run->parent_path(), *root);
    EXPECT_TRUE(run->filename().string().starts_with("run-" + ALIVE + "-")) << *run;
    EXPECT_TRUE(fs::exists(*run / platform::RUN_LOCK_NAME));
    // Asking again gives the same folder; only a removal makes the next call start a new one, with
    // a different name.
    EXPECT_EQ(platform::private_temp_dir().value_or(fs::path()), *run);
    auto staging = platform::make_private_temp_folder("quillmoor_net_");
    ASSERT_TRUE(staging);
    EXPECT_EQ(staging->parent_path(), *run);

    platform::remove_private_temp_dirs();
    EXPECT_FALSE(fs::exists(*run));
    auto next = platform::private_temp_dir();
    ASSERT_TRUE(next);
    EXPECT_NE(*next, *run);
    EXPECT_TRUE(fs::is_directory(*next));
    platform::remove_private_temp_dirs();
}

// Another process of ours that lives holds its run folder's lock; here a
// second open description of the lock plays it.
TEST(PrivateTempFolder, TheStartUpSweepRemovesOnlyWhatDeadRunsLeft) {
    PrivateTemp temp;
    auto root = *platform::private_temp_root();
    auto own = *platform::private_temp_dir();
    // This file lies in the folder the process is using and must outlive both sweeps.
    touch(own / ("webdav-" + ALIVE + "-1-in-use.bin"));

    touch(root / ("run-" + GONE + "-aaaaaa") / ".lock");
    touch(root / ("run-" + GONE + "-aaaaaa") / "quillmoor_net_x" / "webdav-1-2-big-300a.bin");
    touch(root / "run-77-bbbbbb" / "half.bin"); // died before its lock was made
    touch(root / ("run-" + ALIVE + "-cccccc") / ".lock");
    // A flock belongs to the open file description, not the process. Held through this descriptor,
    // it blocks a lock attempt made through another open of the file, even from this same process.
    int living = ::open((root / ("run-" + ALIVE + "-cccccc") / ".lock").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(living, 0);
    ASSERT_EQ(::flock(living, LOCK_EX | LOCK_NB), 0);
    touch(root / ("run-" + ALIVE + "-cccccc") / "open-elsewhere.txt");
    // These folders have no lock file, so the pid in the name is what tells the two apart.
    fs::create_directories(root / ("starting-" + GONE + "-dddddd"));
    fs::create_directories(root / ("starting-" + ALIVE + "-eeeeee"));
    // What earlier versions left loose, named with their pid.
    touch(root / ("webdav-" + GONE + "-3-big-300a.bin"));
    touch(root / ("s3-" + GONE + "-0-report.pdf"));
    touch(root / ("webdav-" + ALIVE + "-4-still-downloading.bin"));
    touch(root / "quillmoor_net_ffffff" / ("webdav-" + GONE + "-5-big-300a.bin"));
    touch(root / "quillmoor_net_gggggg" / ("webdav-" + GONE + "-6-a.bin"));
    // A file that doesn't follow the naming pattern keeps its whole folder, while the folder above
    // with just a dead run's file goes.
    touch(root / "quillmoor_net_gggggg" / "notes.txt");
    fs::create_directories(root / "quillmoor_net_hhhhhh");
    touch(root / "webdav-notapid-1-x");
    touch(root / "other.txt");

    auto sweep = platform::remove_dead_runs();
    // The six are the run folders of the gone pid and of 77, the starting folder of the gone pid,
    // its loose webdav and s3 files, and quillmoor_net_ffffff.
    EXPECT_EQ(sweep.removed, 6u);
    EXPECT_EQ(sweep.failed, 0u);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(root)) left.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so both lists are sorted before they are compared.
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected{own.filename().string(),
                                      "other.txt",
                                      "quillmoor_net_gggggg",
                                      "quillmoor_net_hhhhhh",
                                      "run-" + ALIVE + "-cccccc",
                                      "starting-" + ALIVE + "-eeeeee",
                                      "webdav-" + ALIVE + "-4-still-downloading.bin",
                                      "webdav-notapid-1-x"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    EXPECT_TRUE(fs::exists(own / ("webdav-" + ALIVE + "-1-in-use.bin")));

    // Once its process is gone, the other run's folder goes with the next start.
    ::close(living);
    // The folder's name still carries a living pid, so it is the released lock that lets it go.
    EXPECT_EQ(platform::remove_dead_runs().removed, 1u);
    EXPECT_FALSE(fs::exists(root / ("run-" + ALIVE + "-cccccc")));
    EXPECT_TRUE(fs::exists(own));
    platform::remove_private_temp_dirs();
}

} // namespace
