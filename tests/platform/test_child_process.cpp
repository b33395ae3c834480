/*
 * Runs small shell scripts, written into each test's temporary folder, through run_child and
 * checks what comes back: how the child ended, its exit code or signal number, and the captured
 * streams. A program that cannot be started gives an error instead of a result.
 */
#include "platform/child_process.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "helpers/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using quillmoor::platform::child::Ending;
using quillmoor::platform::child::run_child;
using quillmoor::testing::TempDir;

// The temporary stream closes before chmod, so the script is complete when it is run.
std::string script(const TempDir& dir, const std::string& name, const std::string& body) {
    auto path = (dir / name).string();
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
    return path;
}

// Signal 0 delivers nothing and only asks whether the pid exists. A zombie still exists, so this
// also tells whether the child was reaped.
bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0; }

TEST(ChildProcess, CollectsBothStreamsAndTheExitStatus) {
    TempDir dir;
    // The read returns without input only at end of file; a standard input left open would hold
    // the script until the 10 s limit.
    auto helper = script(dir, "talk.sh", "printf 'out:%s' \"$1\"; printf 'err line\\n' >&2; read x; exit 3");
    auto run = run_child(helper, {"arg with space"}, 10s);
    ASSERT_TRUE(run) << run.error().message;
    EXPECT_EQ(run->ending, Ending::Exited);
    EXPECT_EQ(run->code, 3);
    EXPECT_EQ(run->output, "out:arg with space");
    EXPECT_EQ(run->errors, "err line\n");
}

TEST(ChildProcess, ReportsSignalsAndMissingPrograms) {
    TempDir dir;
    auto killed = run_child(script(dir, "die.sh", "kill -TERM $$"), {}, 10s);
    ASSERT_TRUE(killed);
    EXPECT_EQ(killed->ending, Ending::Signalled);
    EXPECT_EQ(killed->code, SIGTERM);

    auto missing = run_child((dir / "no-such-helper").string(), {}, 10s);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
}

// A helper that hangs is killed and reaped, whether it keeps its pipes open
// or has closed them and simply does not end.
TEST(ChildProcess, KillsAndReapsAChildPastItsLimit) {
    TempDir dir;
    // exec keeps the shell's pid, so the number written to the file is that of the sleep itself.
    for (const std::string body :
         {"echo $$ > \"$1\"; exec sleep 30", "echo $$ > \"$1\"; exec sleep 30 >/dev/null 2>&1"}) {
        auto pid_file = (dir / "pid").string();
        auto start = std::chrono::steady_clock::now();
        auto run = run_child(script(dir, "hang.sh", body), {pid_file}, 300ms);
        ASSERT_TRUE(run);
        EXPECT_EQ(run->ending, Ending::TimedOut);
        // Well below the 30 s sleep, so the child cannot simply have ended by itself.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
        pid_t pid = 0;
        std::ifstream(pid_file) >> pid;
        ASSERT_GT(pid, 0);
        EXPECT_FALSE(process_exists(pid)) << body; // killed and not left as a zombie
    }
}

TEST(ChildProcess, KeepsOnlyTheFirstMegabyteOfEachStream) {
    TempDir dir;
    // The child must still exit normally: if reading stopped at the limit, head would block on a
    // full pipe.
    auto run = run_child(script(dir, "flood.sh", "head -c 3000000 /dev/zero"), {}, 30s);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->ending, Ending::Exited);
    EXPECT_EQ(run->output.size(), quillmoor::platform::child::OUTPUT_LIMIT);
}

} // namespace
