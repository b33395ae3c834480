/*
 * Lets a test run itself again in a separate process with a session bus of its own choosing. The
 * parent starts its own executable through env, filtered to the current test and with that test's
 * name in an environment variable. In the child, in_keyring_child() finds the name and the test
 * goes on to the real case instead of starting another child. The parent then judges the run by
 * exit status and gtest output together.
 */
#include "helpers/keyring_child.hpp"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "helpers/temp_dir.hpp"
#include "platform/child_process.hpp"

namespace quillmoor::testing {

namespace {

constexpr const char* CHILD_VARIABLE = "QM_KEYRING_CHILD_TEST";
// The test keyring's password, as scripts/test.sh unlocks it.
constexpr const char* TEST_KEYRING_PASSWORD = "quillmoor-test";
// The unlocking daemon may return before it owns the service's name on the
// bus; a client that asks first gets a second daemon started for it, whose
// keyring is locked. Wait (5 s at most) until the name has its owner.
constexpr const char* WAIT_FOR_KEYRING =
    "i=0; until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
    "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true; "
    "do i=$((i+1)); [ $i -gt 100 ] && break; sleep 0.05; done";

// Builds the arguments for env: variables to remove, then variables to set, then the command to
// run. Without a display, no graphical prompt can open in the child.
std::vector<std::string> child_command(const std::string& test, ChildBus bus, const TempDir& dir) {
    // The link is resolved here, in the test process, because /proc/self/exe would name another
    // program if the shell looked it up.
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> args{"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", fmt::format("{}={}", CHILD_VARIABLE, test)};
    if (bus == ChildBus::Nothing) {
        // The socket path lies in the fresh folder, where nothing creates it, so connecting fails.
        args.insert(args.end(), {fmt::format("DBUS_SESSION_BUS_ADDRESS=unix:path={}", (dir / "no-bus").string()), self,
                                 "--gtest_filter=" + test});
        return args;
    }
    // With sh -c, the arguments after the script become $0 and $1, here the test program and the
    // test name. exec replaces the shell, so the program's exit status is the one handed back.
    args.insert(args.end(),
                {fmt::format("XDG_DATA_HOME={}", dir.path().string()), "dbus-run-session", "--", "sh", "-c",
                 fmt::format("printf {} | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; {}; "
                             "exec \"$0\" --gtest_filter=\"$1\"",
                             TEST_KEYRING_PASSWORD, WAIT_FOR_KEYRING),
                 self, test});
    return args;
}

std::string current_test() {
    // There is no current test outside a running one, which gives an empty name.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return info ? fmt::format("{}.{}", info->test_suite_name(), info->name()) : std::string();
}

} // namespace

support::Result<void> rerun_in_child(ChildBus bus) {
    std::string test = current_test();
    // Must outlive the child, which keeps its data in this folder.
    TempDir dir;
    auto run = platform::child::run_child("/usr/bin/env", child_command(test, bus, dir), std::chrono::seconds(120));
    if (!run) return std::unexpected(run.error());
    // Exit status 0 is not enough, since gtest also returns it when a test is skipped or the
    // filter matches nothing. The OK line proves that this test ran and passed.
    bool passed = run->ending == platform::child::Ending::Exited && run->code == 0 &&
                  run->output.find("[       OK ] " + test) != std::string::npos;
    if (passed) return {};
    return std::unexpected(support::make_error(
        support::ErrorKind::Internal, fmt::format("child run of {} failed:\n{}\n{}", test, run->output, run->errors)));
}

std::string unique_secret_key(const std::string& tag) {
    static std::atomic<unsigned> counter{0};
    auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    // The process id separates suites running at once, the clock separates runs that reuse an id,
    // and the counter separates calls within one process.
    return fmt::format("qm-test-{}-{}-{}-{}", tag, ::getpid(), now, counter++);
}

bool in_keyring_child() {
    const char* wanted = std::getenv(CHILD_VARIABLE);
    // Comparing names, not just checking that the variable is set, ties the answer to the one test
    // the child was started for.
    return wanted && wanted == current_test();
}

} // namespace quillmoor::testing
