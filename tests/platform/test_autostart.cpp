/*
 * Covers the login entry from its text to its file: how the text is built for a path, how a
 * session reads it back, and how enabling, disabling and asking for the state act on the file. The
 * quoting is checked from two sides, against literal strings and by parsing the text with GLib's
 * key file reader and then expand_exec_line, so writer and reader have to agree. The file tests
 * work in a temporary folder.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <glib.h>

#include "helpers/temp_dir.hpp"
#include "platform/autostart.hpp"
#include "platform/desktop_exec_line.hpp"

namespace autostart = quillmoor::platform::autostart;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as empty text, so the caller's comparison fails rather than
// this helper.
std::string read_text(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Cuts the Exec value out of the entry text, or gives an empty string when no text was made. The
// leading newline in the search matches the key only at the start of a line. "\nExec=" is 6
// characters, so the value starts at at + 6 and runs to the next newline.
std::string exec_line(const fs::path& executable) {
    auto text = autostart::entry_text({"Quillmoor", "com.quillmoor", executable});
    EXPECT_TRUE(text) << executable;
    if (!text) return {};
    auto at = text->find("\nExec=");
    return text->substr(at + 6, text->find('\n', at + 1) - at - 6);
}

} // namespace

TEST(Autostart, EntryStartsTheProgramByItsPathAloneAsANormalLaunch) {
    auto text = autostart::entry_text({"Quillmoor", "com.quillmoor", "/usr/bin/quillmoor"});
    ASSERT_TRUE(text);
    EXPECT_EQ(*text,
              "[Desktop Entry]\nType=Application\nName=Quillmoor\nIcon=com.quillmoor\nExec=/usr/bin/quillmoor\n");
}

// Quoting first (the Exec rules), then the string escaping of the value, as
// the desktop entry standard orders them.
TEST(Autostart, ExecQuotesAndEscapesAPathTheWayTheSessionReadsIt) {
    // A quote in the path shows both steps: quoting puts one backslash before it, and the string
    // escaping doubles that backslash. A backslash itself becomes two and then four. A percent
    // sign is doubled but needs no quotes, while an apostrophe needs the quotes but no backslash.
    const std::pair<const char*, const char*> cases[] = {
        {"/opt/quill moor/bin/quillmoor", R"("/opt/quill moor/bin/quillmoor")"},
        {"/opt/100%/quillmoor", "/opt/100%%/quillmoor"},
        {R"(/opt/a"b/quillmoor)", R"("/opt/a\\"b/quillmoor")"},
        {R"(/opt/a\b/quillmoor)", R"("/opt/a\\\\b/quillmoor")"},
        {"/opt/$HOME/quillmoor", R"("/opt/\\$HOME/quillmoor")"},
        {"/opt/it's/quillmoor", R"("/opt/it's/quillmoor")"},
    };
    for (const auto& [path, exec] : cases) EXPECT_EQ(exec_line(path), exec) << path;
}

// Read back as a session does (the key file's string value, then the Exec
// rules), every path comes back as the one argument it was.
TEST(Autostart, ASessionReadsTheExecBackAsThePathAlone) {
    for (const char* path : {"/usr/bin/quillmoor", "/opt/quill moor/quillmoor", "/opt/100%/q", R"(/opt/a"b\c/q)",
                             "/opt/$HOME/`x`/q", "/opt/it's (1)/q"}) {
        auto text = autostart::entry_text({"Quillmoor", "com.quillmoor", path});
        ASSERT_TRUE(text) << path;
        GKeyFile* keys = g_key_file_new();
        ASSERT_TRUE(g_key_file_load_from_data(keys, text->c_str(), text->size(), G_KEY_FILE_NONE, nullptr)) << *text;
        // Reading the string undoes the outer escaping, so two backslashes become one, and leaves
        // the Exec quoting in place for expand_exec_line.
        char* exec = g_key_file_get_string(keys, "Desktop Entry", "Exec", nullptr);
        std::string exec_text = exec ? exec : "";
        g_free(exec);
        g_key_file_free(keys);
        // No field values are needed, as the line holds no field codes: the percent sign of
        // /opt/100% was written doubled and comes back single.
        auto arguments = quillmoor::platform::expand_exec_line(exec_text, {});
        ASSERT_TRUE(arguments) << exec_text << ": " << arguments.error();
        EXPECT_EQ(*arguments, std::vector<std::string>{path}) << exec_text;
    }
}

TEST(Autostart, RefusesAPathNoEntryCanCarry) {
    // A relative path, a line break that would end the Exec line early, and a byte that is not
    // valid UTF-8.
    for (const char* path : {"quillmoor", "/opt/a\nb/quillmoor", "/opt/\xff/quillmoor"}) {
        auto text = autostart::entry_text({"Quillmoor", "com.quillmoor", path});
        ASSERT_FALSE(text) << path;
        EXPECT_TRUE(text.error().message.starts_with("Failed to write the login entry: ")) << text.error().message;
    }
}

TEST(Autostart, EnableWritesDisableRemovesAndHiddenEntriesDoNotCount) {
    quillmoor::testing::TempDir tmp;
    const fs::path file = autostart::entry_file(tmp / "config" / "autostart", "com.quillmoor");
    EXPECT_EQ(file, tmp / "config" / "autostart" / "com.quillmoor.desktop");
    // A missing file counts as switched off, not as an error.
    EXPECT_FALSE(autostart::is_enabled(file));

    // Nothing in the test has created config/autostart, so enabling has to cope with the missing
    // folder.
    ASSERT_TRUE(autostart::enable(file, {"Quillmoor", "com.quillmoor", "/usr/bin/quillmoor"}));
    EXPECT_TRUE(autostart::is_enabled(file));
    EXPECT_NE(read_text(file).find("Exec=/usr/bin/quillmoor\n"), std::string::npos);

    ASSERT_TRUE(autostart::disable(file));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(autostart::is_enabled(file));
    EXPECT_TRUE(autostart::disable(file)) << "nothing to remove is no failure";

    // The user (or a desktop's settings) switched the entry off by hiding it.
    const std::pair<const char*, bool> written[] = {
        {"[Desktop Entry]\nType=Application\nExec=/usr/bin/quillmoor\nHidden=true\n", false},
        {"[Desktop Entry]\nType=Application\nExec=/usr/bin/quillmoor\nHidden=false\n", true},
        {"[Desktop Entry]\nType=Application\nExec=/usr/bin/quillmoor\n", true},
        {"not a desktop entry\n", false},
        {"[Other Group]\nExec=/usr/bin/quillmoor\n", false},
    };
    for (const auto& [text, enabled] : written) {
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before is_enabled reads it. Opening truncates, so nothing of the previous case remains.
        std::ofstream(file) << text;
        EXPECT_EQ(autostart::is_enabled(file), enabled) << text;
    }
    // Enabling over a hidden entry brings it back.
    std::ofstream(file) << written[0].first;
    ASSERT_TRUE(autostart::enable(file, {"Quillmoor", "com.quillmoor", "/usr/bin/quillmoor"}));
    EXPECT_TRUE(autostart::is_enabled(file));
}

TEST(Autostart, FailuresSayWhatCouldNotBeDone) {
    quillmoor::testing::TempDir tmp;
    // A regular file as a parent makes creating the folder fail for root too, which taking away
    // permissions would not.
    std::ofstream(tmp / "config") << "a file where the folder should be";
    auto enabled = autostart::enable(tmp / "config" / "autostart" / "com.quillmoor.desktop",
                                     {"Quillmoor", "com.quillmoor", "/usr/bin/quillmoor"});
    ASSERT_FALSE(enabled);
    EXPECT_TRUE(enabled.error().message.starts_with("Failed to create the autostart folder: "))
        << enabled.error().message;

    // The entry's path is a folder that is not empty, which a plain remove refuses.
    fs::create_directories(tmp / "full" / "com.quillmoor.desktop" / "inside");
    auto disabled = autostart::disable(tmp / "full" / "com.quillmoor.desktop");
    ASSERT_FALSE(disabled);
    EXPECT_TRUE(disabled.error().message.starts_with("Failed to remove the login entry: ")) << disabled.error().message;
}

TEST(Autostart, RunningExecutableIsThisProgramsAbsolutePath) {
    auto exe = autostart::running_executable();
    ASSERT_TRUE(exe);
    EXPECT_TRUE(exe->is_absolute());
    // This is the name of the test binary these tests are built into, so renaming that binary
    // breaks the check.
    EXPECT_EQ(exe->filename(), "test_platform");
}
