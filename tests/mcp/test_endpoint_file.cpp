/*
 * Checks the small JSON file through which a running MCP server tells clients its port, token,
 * process id and version. The tests follow that file through its life: written with owner-only
 * permissions, read back strictly, and removed unless another live process owns it. Each works in
 * its own temporary folder, so no state passes between them. The last test covers the comparison
 * of the token that the file carries.
 */
#include <filesystem>
#include <fstream>
#include <regex>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "helpers/temp_dir.hpp"
#include "mcp/server/endpoint.hpp"
#include "mcp/server/token.hpp"
#include "platform/sys_private_files.hpp"
#include "platform/sys_process.hpp"

using namespace quillmoor;
namespace qmt = quillmoor::testing;
using mcp::server::EndpointInfo;
namespace fs = std::filesystem;

namespace {

// Masks off the file type and the special bits, leaving the nine permission bits. If stat fails
// the zeroed struct gives 0, so the caller's comparison fails as well.
mode_t mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mode & 0777;
}

// The stream is a temporary, closed at the end of the statement, so the text is on disk before the
// next call reads it.
void write_text(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// A pid that names no process: past the kernel's pid range.
constexpr std::uint32_t DEAD_PID = 4'000'000;

} // namespace

TEST(EndpointFile, WritesTheFourMembersOwnerOnlyInTheirFixedForm) {
    qmt::TempDir dir;
    auto path = mcp::server::endpoint_path(dir.path());
    EndpointInfo info{4242, mcp::server::generate_token(), 77, "1.8.2"};
    ASSERT_TRUE(mcp::server::write_endpoint_file(path, info));

    auto text = platform::sys::read_whole_file(path.string()).value();
    // The exact text fixes the member order, the two-space indent and the absence of a final
    // newline.
    EXPECT_EQ(text, "{\n  \"port\": 4242,\n  \"token\": \"" + info.token +
                        "\",\n  \"pid\": 77,\n  \"version\": \"1.8.2\"\n}");
    EXPECT_EQ(mcp::server::parse_endpoint_info(text).value(), info);
    EXPECT_EQ(mode_of(path), 0600u);
    // 64 lower-case hexadecimal digits, which is 32 bytes.
    EXPECT_TRUE(std::regex_match(info.token, std::regex("[0-9a-f]{64}")));
    EXPECT_NE(mcp::server::generate_token(), info.token);
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(EndpointFile, ReplacingAWiderFileLeavesOnlyAnOwnerOnlyOne) {
    qmt::TempDir dir;
    auto path = mcp::server::endpoint_path(dir.path());
    // The mode is then set explicitly, because the one a new file gets depends on the umask of
    // whoever runs the tests.
    write_text(path, "old");
    ::chmod(path.c_str(), 0644);
    ASSERT_TRUE(mcp::server::write_endpoint_file(path, {1, "t", 2, "v"}));
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(mcp::server::parse_endpoint_info(platform::sys::read_whole_file(path.string()).value())->port, 1);
}

TEST(EndpointFile, AMissingFolderFailsAsCreation) {
    qmt::TempDir dir;
    auto written = mcp::server::write_endpoint_file(dir / "absent" / "mcp-endpoint.json", {1, "t", 2, "v"});
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "Failed to create MCP endpoint file: No such file or directory");
}

TEST(EndpointFile, ReadingAcceptsAnyOrderAndRefusesGapsAndRepeats) {
    struct Case {
        std::string text;
        std::string error; // empty: parses
    };
    // Unknown members are ignored, but a missing or repeated one is an error. 70000 is past 65535,
    // the largest port, and must be refused rather than wrapped.
    const std::vector<Case> cases = {
        {R"({"version":"v","pid":3,"token":"t","port":9,"extra":true})", ""},
        {R"({"port":9,"token":"t","pid":3})", "missing field `version`"},
        {R"({"port":9,"port":9,"token":"t","pid":3,"version":"v"})", "duplicate field `port`"},
        {R"({"port":70000,"token":"t","pid":3,"version":"v"})", "invalid value: integer `70000`, expected u16"},
        {"not json", ""},
    };
    for (const auto& c : cases) {
        auto info = mcp::server::parse_endpoint_info(c.text);
        // Tested before the empty error, which would otherwise mean "parses". The wording for text
        // that isn't JSON is left open.
        if (c.text == "not json") {
            EXPECT_FALSE(info) << c.text;
        } else if (c.error.empty()) {
            ASSERT_TRUE(info) << info.error();
            EXPECT_EQ(*info, (EndpointInfo{9, "t", 3, "v"}));
        } else {
            ASSERT_FALSE(info) << c.text;
            EXPECT_EQ(info.error(), c.error);
        }
    }
}

TEST(EndpointFile, RemovalKeepsOnlyTheFileOfAnotherLiveProcess) {
    struct Case {
        const char* name;
        std::string text;
        bool kept;
    };
    auto file_of = [](std::uint32_t pid) { return mcp::server::endpoint_text({1, "t", pid, "v"}); };
    // The parent process serves as one that is surely alive and not this one. 4294967295 would
    // turn into -1 as a signed 32-bit pid, so it must not be taken for a live process. Files that
    // cannot be read as an endpoint are removed too.
    const std::vector<Case> cases = {
        {"this process", file_of(platform::sys::current_pid()), false},
        {"a dead process", file_of(DEAD_PID), false},
        {"another live process", file_of(static_cast<std::uint32_t>(::getppid())), true},
        {"not JSON", "{", false},
        {"a missing member", R"({"port":1,"token":"t","version":"v"})", false},
        {"a pid past the signed range", file_of(4294967295u), false},
    };
    for (const auto& c : cases) {
        qmt::TempDir dir;
        auto path = mcp::server::endpoint_path(dir.path());
        write_text(path, c.text);
        mcp::server::remove_endpoint_file_at(path);
        EXPECT_EQ(fs::exists(path), c.kept) << c.name;
    }
    qmt::TempDir empty;
    mcp::server::remove_endpoint_file_at(mcp::server::endpoint_path(empty.path())); // nothing there: no failure
}

TEST(Token, MatchesOnlyTheExactText) {
    auto token = mcp::server::generate_token();
    EXPECT_TRUE(mcp::server::token_matches(token, token));
    auto other = token;
    // Changes only the last character and keeps the length, so a comparison that stops early would
    // be caught.
    other.back() = other.back() == 'a' ? 'b' : 'a';
    EXPECT_FALSE(mcp::server::token_matches(other, token));
    EXPECT_FALSE(mcp::server::token_matches(token + " ", token));
    EXPECT_FALSE(mcp::server::token_matches("", token));
}
