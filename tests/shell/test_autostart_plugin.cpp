/*
 * Runs the autostart commands as a page would and looks at the desktop entry they leave on disk.
 * The fixture points XDG_CONFIG_HOME at a temporary folder, registers the plugin and turns each
 * call into a returned value. The tests then compare the command answers with the file itself, for
 * success and for a folder that can't be created.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "helpers/temp_dir.hpp"
#include "shell/acl.hpp"
#include "shell/plugin_commands.hpp"

using namespace quillmoor;
using namespace quillmoor::shell;
namespace fs = std::filesystem;

namespace {

// The plugin's commands over a configuration folder of the test's own.
struct AutostartFixture {
    quillmoor::testing::TempDir config;
    PluginCommands plugins;
    PluginHost host;

    // The variable is set before the plugin is added, so the plugin sees the test's folder whether
    // it reads it at registration or at each call.
    AutostartFixture() {
        ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        add_autostart_plugin(plugins);
    }

    CommandOutput run(const char* command) {
        CommandCall call(command, std::make_shared<const support::json::Json>(support::json::Json::object()), nullptr,
                         nullptr);
        std::optional<CommandOutput> answer;
        // The callback writes into a local variable, so a command has to answer before plugins.run
        // returns. Without an answer the caller gets the error "no answer".
        EXPECT_TRUE(plugins.run(call, host, [&](CommandOutput out) { answer = std::move(out); })) << command;
        return answer.value_or(std::unexpected(std::string("no answer")));
    }

    fs::path entry() const { return config / "autostart" / "com.quillmoor.desktop"; }
};

std::string file_text(const fs::path& file) {
    // A file that can't be opened reads as empty text, so a missing entry shows up as a mismatch
    // in the comparison.
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(AutostartPlugin, TheCapabilityGrantsItsThreeCommands) {
    for (const char* command : {"plugin:autostart|enable", "plugin:autostart|disable", "plugin:autostart|is_enabled"}) {
        EXPECT_TRUE(check_command_access(command, CommandOrigin::OwnPage)) << command;
        EXPECT_TRUE(all_plugin_commands().contains(command)) << command;
    }
}

// The entry names this executable alone, whatever arguments the running
// process was given, and the switch reads back what was written.
TEST(AutostartPlugin, EnableWritesTheLoginEntryAndDisableRemovesIt) {
    AutostartFixture f;
    EXPECT_EQ(f.run("plugin:autostart|is_enabled"), CommandOutput(false));

    EXPECT_EQ(f.run("plugin:autostart|enable"), CommandOutput(nullptr));
    EXPECT_EQ(f.run("plugin:autostart|is_enabled"), CommandOutput(true));
    // On Linux this link leads to the running program, here the test binary, so the expected Exec
    // line is computed instead of written out.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(file_text(f.entry()),
              "[Desktop Entry]\nType=Application\nName=Quillmoor\nIcon=com.quillmoor\nExec=" + self + "\n");

    EXPECT_EQ(f.run("plugin:autostart|disable"), CommandOutput(nullptr));
    EXPECT_FALSE(fs::exists(f.entry()));
    EXPECT_EQ(f.run("plugin:autostart|is_enabled"), CommandOutput(false));
}

TEST(AutostartPlugin, AFailedWriteAnswersItsMessage) {
    AutostartFixture f;
    // A regular file now holds the folder's name, so creating the folder fails. The temporary
    // stream closes at the end of the statement, before the command runs.
    std::ofstream(f.config / "autostart") << "a file where the folder should be";
    auto answer = f.run("plugin:autostart|enable");
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().starts_with("Failed to create the autostart folder: ")) << answer.error();
    // A failed enable must not leave the switch reading as on.
    EXPECT_EQ(f.run("plugin:autostart|is_enabled"), CommandOutput(false));
}
