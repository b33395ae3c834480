/*
 * Checks file URIs and hands documents to open_with_default_app under XDG folders of the test's
 * own. Each open runs in the child of a threadsafe death test, which starts the test body again in
 * a new process, so parent and child share one folder through an environment variable. The child's
 * exit code tells how the open went; for a successful launch, the handler also leaves a marker
 * file that shows the parent which argument arrived.
 */
#include "platform/desktop_open.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "helpers/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
namespace desktop = quillmoor::platform::desktop;
namespace fs = std::filesystem;
using quillmoor::testing::TempDir;

TEST(DesktopOpen, FileUrisAreAbsoluteAndEscaped) {
    // The # has to become %23, as a bare one would start the fragment of the URI.
    EXPECT_EQ(desktop::file_uri("/tmp/a b/-x#1.txt"), "file:///tmp/a%20b/-x%231.txt");
    EXPECT_TRUE(desktop::file_uri("relative.txt").starts_with("file:///"));
}

// A file that is not there reads as empty text, so a handler that did not run shows up in the
// comparison.
std::string read_all(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A handler application of our own, registered as the default for plain text
// in a private XDG home, proves the hand-over reaches a real GIO launch with
// the file as the handler's argument, and that nothing is left to reap.
// A threadsafe death test runs the test again in a fresh process, so GIO's
// caches start empty there; the child finds the parent's folder by name.
fs::path shared_folder(std::optional<TempDir>& owned) {
    // The death test's child returns here with `owned` empty, so it cannot delete the folder the
    // parent still uses. Only the process that finds no variable creates the folder and owns it.
    if (const char* existing = std::getenv("QM_DESKTOP_PROBE_DIR")) return existing;
    owned.emplace();
    ::setenv("QM_DESKTOP_PROBE_DIR", owned->path().c_str(), 1);
    return owned->path();
}

TEST(DesktopOpen, LaunchesTheDefaultApplicationThroughGio) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::optional<TempDir> owned;
    fs::path dir = shared_folder(owned);
    auto marker = dir / "opened-with";
    auto handler = dir / "handler.sh";
    // The handler writes a .part file and renames it, so the marker appears with its whole content
    // and the parent cannot read half a path.
    std::ofstream(handler) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << marker.string() << ".part'\nmv '"
                           << marker.string() << ".part' '" << marker.string() << "'\n";
    ::chmod(handler.c_str(), 0755);
    // The child runs the body from the top and writes these files again with the same contents, so
    // the steps have to bear repeating.
    fs::create_directories(dir / "data/applications");
    std::ofstream(dir / "data/applications/qm-probe.desktop")
        << "[Desktop Entry]\nType=Application\nName=Probe\nExec=" << handler.string() << " %f\nMimeType=text/plain;\n";
    fs::create_directories(dir / "config");
    std::ofstream(dir / "config/mimeapps.list") << "[Default Applications]\ntext/plain=qm-probe.desktop\n";
    auto document = dir / "-starts with a dash.txt";
    std::ofstream(document) << "plain words\n";

    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    ::setenv("XDG_CURRENT_DESKTOP", "", 1);
    // The child exits with 0 when it has no children left (ECHILD), 2 when the open failed, and 3
    // when a child is still running or waiting to be reaped.
    EXPECT_EXIT(
        {
            auto opened = desktop::open_with_default_app(document.string());
            if (!opened) {
                fprintf(stderr, "%s\n", opened.error().message.c_str());
                std::_Exit(2);
            }
            std::this_thread::sleep_for(200ms);
            int status = 0;
            std::_Exit(::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
    // The handler may finish after the death test's child has exited, so the parent polls for up
    // to 10 s, 200 times 50 ms.
    for (int i = 0; i < 200 && !fs::exists(marker); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(read_all(marker), document.string());
    // The variables would otherwise reach later tests in this process, and QM_DESKTOP_PROBE_DIR
    // would name a folder already deleted.
    for (const char* name :
         {"QM_DESKTOP_PROBE_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CURRENT_DESKTOP"})
        ::unsetenv(name);
}

TEST(DesktopOpen, ReportsTypesWithoutAnyApplication) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::optional<TempDir> owned;
    fs::path dir = shared_folder(owned);
    auto odd = dir / "file.qmnohandler";
    // Control bytes and an unknown extension keep the file from being taken for plain text, for
    // which an application might be found.
    std::ofstream(odd) << std::string(64, '\x01');
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (dir / "none").c_str(), 1);
    // Either outcome prints a line, so the exit code is what shows the refusal; the pattern only
    // asks that the error has a message.
    EXPECT_EXIT(
        {
            auto opened = desktop::open_with_default_app(odd.string());
            fprintf(stderr, "%s\n", opened ? "opened" : opened.error().message.c_str());
            std::_Exit(opened ? 1 : 0);
        },
        testing::ExitedWithCode(0), ".+");
    for (const char* name :
         {"QM_DESKTOP_PROBE_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CURRENT_DESKTOP"})
        ::unsetenv(name);
}

} // namespace
