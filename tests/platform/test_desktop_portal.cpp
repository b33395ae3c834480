// The colour scheme through a stand-in of the desktop portal
// (tests/peers/portal_settings.py) on a private bus of each test's own.
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <vector>

#include "platform/desktop_portal.hpp"

using namespace quillmoor::platform::desktop_portal;

namespace {

// A child process with its standard input and output piped to the test.
struct PortalChild {
    GSubprocess* process = nullptr;
    GDataInputStream* out = nullptr;

    PortalChild(const std::vector<const char*>& argv, const char* bus_address) {
        GSubprocessLauncher* launcher = g_subprocess_launcher_new(
            static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE));
        if (bus_address) g_subprocess_launcher_setenv(launcher, "DBUS_SESSION_BUS_ADDRESS", bus_address, TRUE);
        std::vector<const char*> args = argv;
        args.push_back(nullptr);
        process = g_subprocess_launcher_spawnv(launcher, args.data(), nullptr);
        g_object_unref(launcher);
        if (process) out = g_data_input_stream_new(g_subprocess_get_stdout_pipe(process));
    }
    ~PortalChild() {
        if (out) g_object_unref(out);
        if (!process) return;
        g_subprocess_force_exit(process);
        g_subprocess_wait(process, nullptr, nullptr);
        g_object_unref(process);
    }

    std::string read_line() {
        char* line = out ? g_data_input_stream_read_line(out, nullptr, nullptr, nullptr) : nullptr;
        std::string text = line ? line : "";
        g_free(line);
        return text;
    }

    void write_line(const std::string& text) {
        auto line = text + "\n";
        g_output_stream_write_all(g_subprocess_get_stdin_pipe(process), line.data(), line.size(), nullptr, nullptr,
                                  nullptr);
    }
};

// A private message bus and, on it, the portal stand-in when asked for.
struct PortalBus {
    PortalChild bus{{"dbus-daemon", "--session", "--nofork", "--print-address=1"}, nullptr};
    std::string address = bus.read_line();
    std::unique_ptr<PortalChild> portal;

    void start_portal(std::vector<const char*> options) {
        std::vector<const char*> argv{"/usr/bin/python3", QM_SOURCE_DIR "/tests/peers/portal_settings.py"};
        argv.insert(argv.end(), options.begin(), options.end());
        portal = std::make_unique<PortalChild>(argv, address.c_str());
        ASSERT_EQ(portal->read_line(), "ready");
    }
};

// What a watch reported, in order: "dark", "light", "none" or "missing: why".
struct Reports {
    std::vector<std::string> seen;

    std::unique_ptr<ColorSchemeWatch> watch(const std::string& address) {
        return ColorSchemeWatch::start(
            [this](ColorScheme scheme) {
                seen.push_back(scheme == ColorScheme::PreferDark    ? "dark"
                               : scheme == ColorScheme::PreferLight ? "light"
                                                                    : "none");
            },
            [this](const std::string& why) { seen.push_back("missing: " + why); }, address);
    }

    // Runs the main context until `count` reports came (bounded so a fault fails instead of hanging).
    void wait_for(std::size_t count) {
        bool gave_up = false;
        guint guard = g_timeout_add_seconds(
            30, [](gpointer flag) { return *static_cast<bool*>(flag) = true, FALSE; }, &gave_up);
        while (seen.size() < count && !gave_up) g_main_context_iteration(nullptr, TRUE);
        if (!gave_up) g_source_remove(guard);
    }
};

} // namespace

TEST(DesktopPortal, PortalNumbersMeanDarkLightOrNoPreference) {
    EXPECT_EQ(color_scheme_from_portal(0), ColorScheme::NoPreference);
    EXPECT_EQ(color_scheme_from_portal(1), ColorScheme::PreferDark);
    EXPECT_EQ(color_scheme_from_portal(2), ColorScheme::PreferLight);
    EXPECT_EQ(color_scheme_from_portal(7), ColorScheme::NoPreference);
}

// The first value, then each change the portal signals, through ReadOne and,
// on a portal older than version 2, through Read.
TEST(DesktopPortal, ReadsTheSchemeAndFollowsItsChanges) {
    for (std::vector<const char*> options :
         {std::vector<const char*>{"1"}, std::vector<const char*>{"1", "--no-read-one"}}) {
        PortalBus bus;
        ASSERT_FALSE(bus.address.empty());
        bus.start_portal(options);
        Reports reports;
        auto watch = reports.watch(bus.address);
        reports.wait_for(1);
        bus.portal->write_line("color-scheme 2");
        reports.wait_for(2);
        bus.portal->write_line("color-scheme 0");
        reports.wait_for(3);
        EXPECT_EQ(reports.seen, (std::vector<std::string>{"dark", "light", "none"})) << options.size();
    }
}

TEST(DesktopPortal, WithoutAPortalOnTheBusItSaysSoOnce) {
    PortalBus bus;
    ASSERT_FALSE(bus.address.empty());
    Reports reports;
    auto watch = reports.watch(bus.address);
    reports.wait_for(1);
    ASSERT_EQ(reports.seen.size(), 1u);
    EXPECT_TRUE(reports.seen[0].starts_with("missing: ")) << reports.seen[0];
    EXPECT_NE(reports.seen[0].find("org.freedesktop.portal.Desktop"), std::string::npos) << reports.seen[0];
}
