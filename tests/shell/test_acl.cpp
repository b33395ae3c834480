/*
 * Checks three decisions the shell makes before it acts for a page: whether a command may run,
 * which addresses the opener accepts, and which addresses count as the application's own page.
 * Each test feeds a list of inputs to one function and compares the answers. The tests share no
 * state and need no order, so a list can grow by one line alone.
 */
#include <gtest/gtest.h>

#include "shell/acl.hpp"
#include "shell/bridge.hpp"

using namespace quillmoor::shell;

TEST(CommandAccess, CapabilityDecidesPluginCommands) {
    // Three outcomes are told apart. A granted command passes, a command that exists without a
    // grant is "not allowed by ACL", and an unknown name is "not found": plugin:window|set_title
    // gets the second answer, plugin:window|frobnicate the third.
    struct Case {
        const char* command;
        const char* refusal; // nullptr: allowed
    };
    const Case cases[] = {
        {"share_available", nullptr},
        {"get_folder_contents", nullptr},
        {"plugin:dialog|open", nullptr},
        {"plugin:opener|open_url", nullptr},
        {"plugin:clipboard-manager|write_text", nullptr},
        {"plugin:app|version", nullptr},
        {"plugin:event|listen", nullptr},
        {"plugin:process|exit", nullptr},
        {"plugin:window|inner_size", nullptr},
        // The share sheet is granted under the name the page calls it by.
        {"plugin:sharesheet|share_file", nullptr},
        {"plugin:share|share_file", "Command plugin:share|share_file not found"},
        {"plugin:window|set_title", "Command plugin:window|set_title not allowed by ACL"},
        {"plugin:window|close", "Command plugin:window|close not allowed by ACL"},
        {"plugin:shell|execute", "Command plugin:shell|execute not allowed by ACL"},
        {"plugin:log|log", "Command plugin:log|log not allowed by ACL"},
        {"plugin:opener|open_path", "Command plugin:opener|open_path not allowed by ACL"},
        // A command no plugin has is unknown, like any unknown command.
        {"plugin:nothing|here", "Command plugin:nothing|here not found"},
        {"plugin:window|frobnicate", "Command plugin:window|frobnicate not found"},
        {"plugin:dialog|", "Command plugin:dialog| not found"},
        {"plugin:dialog", "Command plugin:dialog not found"},
    };
    for (const auto& c : cases) {
        auto answer = check_command_access(c.command, CommandOrigin::OwnPage);
        if (!c.refusal) {
            EXPECT_TRUE(answer) << c.command;
        } else {
            // The error may be read only when the answer holds one, so a command allowed by
            // mistake ends the test here.
            ASSERT_FALSE(answer) << c.command;
            EXPECT_EQ(answer.error(), c.refusal);
        }
    }
}

TEST(CommandAccess, AForeignPageMayCallNothing) {
    // Both commands pass for OwnPage in the table above, so the origin alone causes these
    // refusals.
    for (const char* command : {"share_available", "plugin:app|version"}) {
        auto answer = check_command_access(command, CommandOrigin::Foreign);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), std::string("Command ") + command + " not allowed by ACL");
    }
}

TEST(CommandAccess, OpenerScopeAdmitsWebMailAndPhoneOnly) {
    for (const char* ok : {"https://example.org/x", "http://a", "mailto:me@example.org", "tel:+123"})
        EXPECT_TRUE(opener_may_open(ok)) << ok;
    for (const char* bad : {"file:///etc/passwd", "ftp://host/x", "javascript:alert(1)", "https://", "HTTPS://x", ""})
        EXPECT_FALSE(opener_may_open(bad)) << bad;
}

TEST(CommandAccess, OwnPageIsOurSchemeAndHostOnly) {
    for (const char* ok : {"quillmoor://localhost", "quillmoor://localhost/", "quillmoor://localhost/x?y"})
        EXPECT_TRUE(is_own_page(ok)) << ok;
    for (const char* bad :
         {"quillmoor://localhost.evil/", "quillmoor://other/", "https://localhost/", "about:blank", ""})
        EXPECT_FALSE(is_own_page(bad)) << bad;
}
