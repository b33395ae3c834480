// What a client learns of the server: the initialize answer and the tool list.

#include <set>

#include <gtest/gtest.h>

#include "mcp_harness.hpp"

using namespace quillmoor;
namespace qmt = quillmoor::testing;
using Json = support::json::Json;

TEST(ToolList, InitializeNamesTheServerAndOffersToolsOnly) {
    qmt::McpHarness server;
    ASSERT_TRUE(server.start());
    qmt::LoopbackClient client(server.endpoint().port);
    auto info = client.initialize(server.endpoint().token);
    EXPECT_EQ(info["protocolVersion"], "2025-11-25");
    // Equality covers the whole object, so a second capability or a flag inside tools would fail
    // here.
    EXPECT_EQ(info["capabilities"], (Json{{"tools", Json::object()}}));
    EXPECT_EQ(info["serverInfo"], (Json{{"name", "quillmoor"}, {"title", "Quillmoor"}, {"version", "9.8.7"}}));
    auto instructions = info["instructions"].get<std::string>();
    // size() counts bytes, so an edit that changes the length of the text must change this number
    // too.
    EXPECT_EQ(instructions.size(), 1251u);
    EXPECT_TRUE(instructions.starts_with("Access to the Quillmoor file index")) << instructions;
    EXPECT_EQ(instructions.find('\n'), std::string::npos);
}

TEST(ToolList, SixToolsByNameWithTheirDescriptionsAndSchemas) {
    qmt::McpHarness server;
    ASSERT_TRUE(server.start());
    qmt::LoopbackClient client(server.endpoint().port);
    // MCP wants the initialize handshake before other requests; its answer is not looked at here.
    client.initialize(server.endpoint().token);
    auto tools = client.request("tools/list", Json::object())["result"]["tools"];
    struct Expected {
        const char* name;
        std::size_t description_bytes;
        // A set, so the order of a schema's properties is free while a missing or extra name
        // fails.
        std::set<std::string> properties;
        // Null stands for a schema without a required list, matching the null default of the
        // lookup in the loop.
        Json required;
    };
    // Rows are matched to the server's tools by position, so a new tool needs its row at the place
    // where the server lists it.
    const std::vector<Expected> expected = {
        {"browse", 442, {"source_id", "folder_path", "archive_id", "include_hidden", "sort_by", "sort_dir"}, nullptr},
        {"get_file", 306, {"file_id", "include_web_link"}, {"file_id"}},
        {"index_overview", 264, {}, nullptr},
        {"list_facets", 213, {}, nullptr},
        {"open_file", 297, {"file_id"}, {"file_id"}},
        {"search",
         1046,
         {"mode", "result", "scope_id", "limit", "offset", "sort_by", "sort_dir", "max_results", "query", "source_ids",
          "extensions", "path_prefix", "include_hidden", "tag_ids", "tag_mode", "label_filter"},
         nullptr},
    };
    // Stops on a length mismatch, since the loop uses one index for both lists.
    ASSERT_EQ(tools.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& tool = tools[i];
        const auto& e = expected[i];
        EXPECT_EQ(tool["name"], e.name);
        EXPECT_EQ(tool.size(), 3u) << e.name; // name, description, input schema: nothing more
        EXPECT_EQ(tool["description"].get<std::string>().size(), e.description_bytes) << e.name;
        const auto& schema = tool["inputSchema"];
        EXPECT_EQ(schema["type"], "object") << e.name;
        std::set<std::string> properties;
        for (const auto& [key, _] : schema["properties"].items()) properties.insert(key);
        EXPECT_EQ(properties, e.properties) << e.name;
        EXPECT_EQ(schema.value("required", Json()), e.required) << e.name;
    }
    // Entry 2 is index_overview: a tool without arguments still sends an object schema with empty
    // properties, and nothing else.
    EXPECT_EQ(tools[2]["inputSchema"], (Json{{"type", "object"}, {"properties", Json::object()}}));
    // Entry 5 is search. JSON arrays compare in order, so the sequence of these names counts as
    // well.
    EXPECT_EQ(tools[5]["inputSchema"]["$defs"]["SearchSortInput"]["enum"],
              (Json{"name", "size", "modified", "date_modified"}));
}
