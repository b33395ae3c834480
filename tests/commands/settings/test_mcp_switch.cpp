// The MCP server switch: the server follows the command first, and the
// stored preference only when the server did.

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "settings_fixture.hpp"

using namespace quillmoor;
using namespace quillmoor::testing;
namespace fs = std::filesystem;

namespace {

class McpSwitch : public SettingsTest {
protected:
    // Points the data folder at m_home, so the server writes its endpoint file where endpoint()
    // looks. The folder below it is not created here, which the failed start test relies on.
    McpSwitch() { ::setenv("XDG_DATA_HOME", m_home.path().c_str(), 1); }
    // Stops a server a test left running while the registry and runtime of the base class still
    // exist. The answer is ignored because the key may still be locked, in which case the command
    // fails.
    ~McpSwitch() override { (void)call("set_mcp_server_enabled", {{"value", false}}); }

    fs::path endpoint() const { return m_home / "com.quillmoor" / "mcp-endpoint.json"; }
    bool running() { return support::block_on(m_runtime, m_mcp->is_running()); }
    void make_data_dir() { fs::create_directories(m_home / "com.quillmoor"); }

    TempDir m_home;
};

} // namespace

TEST_F(McpSwitch, OnAndOffMoveTheServerAndThePreferenceTogether) {
    make_data_dir();
    EXPECT_EQ(answer_text("get_mcp_server_enabled"), "false");
    EXPECT_EQ(answer_text("set_mcp_server_enabled", {{"value", true}}), "null");
    EXPECT_TRUE(running());
    EXPECT_TRUE(fs::exists(endpoint()));
    EXPECT_EQ(stored_text("mcp_server_enabled"), "true");

    // On again while running keeps the same server.
    auto port = support::block_on(m_runtime, m_mcp->port());
    EXPECT_EQ(answer_text("set_mcp_server_enabled", {{"value", true}}), "null");
    // An unchanged port shows that the second call did not restart the server.
    EXPECT_EQ(support::block_on(m_runtime, m_mcp->port()), port);

    EXPECT_EQ(answer_text("set_mcp_server_enabled", {{"value", false}}), "null");
    EXPECT_FALSE(running());
    EXPECT_FALSE(fs::exists(endpoint()));
    EXPECT_EQ(answer_text("get_mcp_server_enabled"), "false");
}

// The file stands for one that belongs to another process. Switching off a server that is not
// running must leave it alone, but the preference is still written.
TEST_F(McpSwitch, OffWhileStoppedTouchesNoEndpointFile) {
    make_data_dir();
    std::ofstream(endpoint()) << "another run's";
    EXPECT_EQ(answer_text("set_mcp_server_enabled", {{"value", false}}), "null");
    EXPECT_TRUE(fs::exists(endpoint()));
    EXPECT_EQ(stored_text("mcp_server_enabled"), "false");
}

// The server starts before the preference is written, so a failed write has to end with the server
// stopped and its endpoint file gone. Otherwise it would run against a stored "false".
TEST_F(McpSwitch, AFailedWriteLeavesTheServerStoppedAndTheKeyAsItWas) {
    make_data_dir();
    store("mcp_server_enabled", std::string("false"));
    lock_key("mcp_server_enabled");
    auto answer = call("set_mcp_server_enabled", {{"value", true}});
    ASSERT_FALSE(answer);
    EXPECT_NE(answer.error().find("settings are locked"), std::string::npos) << answer.error();
    EXPECT_FALSE(running());
    EXPECT_FALSE(fs::exists(endpoint()));
    EXPECT_EQ(stored_text("mcp_server_enabled"), "false");
}

TEST_F(McpSwitch, AFailedStartIsTheAnswerAndNothingIsStored) {
    // No data folder: the endpoint file cannot be written.
    auto answer = call("set_mcp_server_enabled", {{"value", true}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Failed to create MCP endpoint file: No such file or directory");
    // The start failed first, so the write was not reached and there is no row at all, not even
    // "false".
    EXPECT_EQ(stored_text("mcp_server_enabled"), "<none>");
    EXPECT_FALSE(running());
}

// The comparison is exact, so "TRUE" reads as off.
TEST_F(McpSwitch, OnlyAnExactTrueReadsAsOnAndAFailedReadAsOff) {
    store("mcp_server_enabled", std::string("TRUE"));
    EXPECT_EQ(answer_text("get_mcp_server_enabled"), "false");
    store("mcp_server_enabled", std::string("true"));
    EXPECT_EQ(answer_text("get_mcp_server_enabled"), "true");
    // The row holds "true" at this point, so the "false" can only come from the failed read.
    EXPECT_EQ(without_read_connection([&] { return answer_text("get_mcp_server_enabled"); }), "false");
}
