// Every tool over a small seeded catalogue, through a real connection.

#include <filesystem>
#include <fstream>
#include <future>

#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cloud/endpoints.hpp"

#include "mcp/tools/read_gate.hpp"
#include "mcp_harness.hpp"
#include "seeded_catalogue.hpp"

using namespace quillmoor;
namespace qmt = quillmoor::testing;
using Json = support::json::Json;

namespace {

class ToolCalls : public ::testing::Test {
protected:
    void SetUp() override {
        server.exec(qmt::SEEDED_CATALOGUE_SQL);
        ASSERT_TRUE(server.start());
        client = std::make_unique<qmt::LoopbackClient>(server.endpoint().port);
        client->initialize(server.endpoint().token);
    }

    Json call(std::string_view tool, Json arguments = Json::object()) { return client->call_tool(tool, arguments); }
    // The raw text of a successful result.
    std::string text_of(std::string_view tool, Json arguments) {
        auto reply = call(tool, std::move(arguments));
        EXPECT_EQ(reply.value("isError", true), false) << reply.dump();
        return reply.contains("content") ? reply["content"][0]["text"].get<std::string>() : std::string();
    }
    // The ids of a records answer, in order.
    std::vector<std::int64_t> ids(Json arguments) {
        std::vector<std::int64_t> out;
        for (const auto& r : qmt::tool_json(call("search", std::move(arguments)))) out.push_back(r["id"]);
        return out;
    }

    qmt::McpHarness server;
    std::unique_ptr<qmt::LoopbackClient> client;
};

} // namespace

TEST_F(ToolCalls, EveryToolRefusesBadInputsWithItsMessage) {
    struct Case {
        const char* tool;
        Json arguments;
        std::string message; // exact, or a prefix when it ends with "…"
    };
    const std::vector<Case> cases = {
        {"search",
         {{"mode", "content"},
          {"query", "x"},
          {"result", "count"},
          {"scope_id", 1},
          {"limit", 1},
          {"offset", 0},
          {"sort_dir", "asc"},
          {"tag_ids", {1}},
          {"tag_mode", "or"},
          {"label_filter", {{"kind", "any"}}},
          {"path_prefix", "/r"},
          {"include_hidden", false}},
         "these inputs apply only to mode \"files\", not \"content\": result, scope_id, limit, offset, sort_dir, "
         "tag_ids, tag_mode, label_filter, path_prefix, include_hidden"},
        {"search",
         {{"max_results", 0}},
         "`max_results` applies only to mode \"content\"; files mode uses `limit`/`offset`"},
        {"search", {{"mode", "content"}, {"query", "  "}}, "content search requires a non-empty query"},
        {"search", {{"query", "(a"}}, "Invalid search query: …"},
        {"search", {{"scope_id", 2}}, "Invalid search query: …"},
        {"search", {{"scope_id", 999}}, "Scope not found: id 999"},
        {"search", {{"mode", nullptr}}, "failed to deserialize parameters: …"},
        {"search", {{"limit", -1}}, "failed to deserialize parameters: invalid value: integer `-1`, expected u64"},
        {"search", {{"sort_by", "date"}}, "failed to deserialize parameters: unknown variant `date`…"},
        {"search", {{"label_filter", {{"label_ids", {1}}}}}, "failed to deserialize parameters: missing field `kind`"},
        {"search",
         {{"label_filter", {{"kind", "specific"}}}},
         "failed to deserialize parameters: missing field `label_ids`"},
        {"browse", {{"source_id", 1}}, "folder browse requires folder_path together with source_id"},
        {"browse", {{"folder_path", "/"}}, "folder browse requires source_id together with folder_path"},
        {"browse", Json::object(),
         "specify exactly one container: a folder (source_id + folder_path) or an archive (archive_id)"},
        {"browse",
         {{"archive_id", 5}, {"folder_path", "/"}},
         "specify exactly one container: a folder (source_id + folder_path) or an archive (archive_id), not both"},
        {"browse", {{"source_id", -1}, {"folder_path", "/"}}, "failed to deserialize parameters: …"},
        {"browse", {{"source_id", 99}, {"folder_path", "/"}}, "Source not found: id 99"},
        {"get_file", Json::object(), "failed to deserialize parameters: missing field `file_id`"},
        {"get_file", {{"file_id", "7"}}, "failed to deserialize parameters: …"},
        {"get_file", {{"file_id", 1}, {"include_web_link", nullptr}}, "failed to deserialize parameters: …"},
        {"get_file", {{"file_id", 42}}, "File not found: id 42"},
        {"open_file", {{"file_id", 42}}, "File not found: id 42"},
        {"open_file", {{"file_id", 1.5}}, "failed to deserialize parameters: …"},
        // The query language's own limits, whatever the state of the name index.
        {"search",
         {{"query", std::string("nul\0byte", 8)}},
         "Invalid search query: Query contains a control character"},
        {"search", {{"query", std::string(1, '\0')}}, "Invalid search query: Query contains a control character"},
        {"search",
         {{"query", std::string(1'001, 'w')}},
         "Invalid search query: Word too long (at most 1000 characters)"},
        {"search",
         {{"query", std::string(49'999, 'w')}},
         "Invalid search query: Query too long (at most 10000 characters)"},
        {"search",
         {{"query", std::string(20'000, ' ') + "x"}, {"result", "count"}},
         "Invalid search query: Query too long (at most 10000 characters)"},
        // Only whole numbers count as integers, and only within range.
        {"get_file", {{"file_id", 16.5}}, "failed to deserialize parameters: invalid type: floating point `16.5`…"},
        {"get_file", {{"file_id", 1e20}}, "failed to deserialize parameters: invalid type: floating point…"},
        {"search", {{"limit", -1.0}}, "failed to deserialize parameters: invalid value: integer `-1`…"},
        {"search", {{"tag_ids", {1.25}}}, "failed to deserialize parameters: invalid type: floating point `1.25`…"},
        {"browse", {{"source_id", true}, {"folder_path", "/"}}, "failed to deserialize parameters: invalid type…"},
        {"open_file", {{"file_id", 1}}, "File not found on disk: /r/a.txt"},
    };
    for (const auto& c : cases) {
        auto text = qmt::tool_error_text(call(c.tool, c.arguments));
        EXPECT_TRUE(qmt::message_matches(text, c.message)) << c.tool << " " << c.arguments << ": " << text;
    }
}

TEST_F(ToolCalls, ProtocolErrorsForUnknownToolsAndTaskCalls) {
    auto unknown = call("delete_everything");
    EXPECT_EQ(unknown["code"], -32602);
    EXPECT_EQ(unknown["message"], "tool not found");
    auto task = client->request("tools/call", {{"name", "search"}, {"task", Json::object()}});
    EXPECT_EQ(task["error"]["code"], -32602);
    EXPECT_EQ(task["error"]["message"], "Tool does not support task-based invocation");
    // A member given twice is refused as the record decoder would.
    client->send(
        R"({"jsonrpc":"2.0","id":99,"method":"tools/call","params":{"name":"get_file","arguments":{"file_id":1,"file_id":2}}})"
        "\n");
    auto line = client->read_line();
    ASSERT_TRUE(line);
    EXPECT_EQ(qmt::tool_error_text(Json::parse(*line)["result"]),
              "failed to deserialize parameters: duplicate field `file_id`");
}

// A line nesting past what the reader goes fails a tool call's arguments as
// the decoder would, and any other message as unreadable; the connection
// goes on serving.
TEST_F(ToolCalls, NestingTooDeepIsRefusedAndTheConnectionGoesOn) {
    auto nested = [](std::size_t depth, std::string_view open, std::string_view close) {
        std::string text;
        for (std::size_t i = 0; i < depth; ++i) text += open;
        text += "1";
        for (std::size_t i = 0; i < depth; ++i) text += close;
        return text;
    };
    struct Case {
        std::string line;
        Json id;
        std::string error;
    };
    const Case cases[] = {
        {R"({"jsonrpc":"2.0","id":41,"method":"tools/call","params":{"name":"get_file","arguments":{"file_id":)" +
             nested(100'000, R"({"a":)", "}") + "}}}",
         41, "failed to deserialize parameters: recursion limit exceeded"},
        {R"({"jsonrpc":"2.0","id":42,"method":"tools/call","params":{"name":"search","arguments":{"query":"a","x":)" +
             nested(200'000, "[", "]") + "}}}",
         42, "failed to deserialize parameters: recursion limit exceeded"},
        {R"({"jsonrpc":"2.0","id":43,"method":"ping","params":{"x":)" + nested(100'000, "[", "]") + "}}", nullptr,
         "Parse error: recursion limit exceeded"},
    };
    for (const auto& c : cases) {
        client->send(c.line + "\n");
        auto line = client->read_line();
        ASSERT_TRUE(line) << c.id;
        auto reply = Json::parse(*line);
        EXPECT_EQ(reply["id"], c.id);
        if (c.id.is_null()) {
            EXPECT_EQ(reply["error"]["code"], -32700);
            EXPECT_EQ(reply["error"]["message"], c.error);
        } else {
            EXPECT_EQ(qmt::tool_error_text(reply["result"]), c.error);
        }
    }
    EXPECT_EQ(client->request("ping", Json::object())["result"], Json::object());
}

TEST_F(ToolCalls, FilesSearchDefaultsToVisibleTopLevelFilesByName) {
    auto text = text_of("search", Json::object());
    EXPECT_EQ(text.find('\n'), std::string::npos);
    auto records = Json::parse(text);
    std::vector<std::string> names;
    for (const auto& r : records) names.push_back(r["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "App.app", "B.pdf", "c.PDF", "q.txt", "q.txt", "share.txt",
                                               "top.txt", "zip.zip"}));
    // A record: the twelve file keys in order, then its tags by name and its label.
    EXPECT_TRUE(
        text.starts_with(R"([{"id":1,"sourceId":1,"name":"a.txt","extension":"txt","path":"/r/a.txt","size":10,)"
                         R"("modifiedAt":1500,"archiveId":null,"archivePath":null,"remoteId":null,"mimeType":null,)"
                         R"("isBundle":false,"tags":[{"id":2,"name":"Archive"},{"id":1,"name":"work"}],"label":null})"))
        << text;
    auto pdf = records[2];
    EXPECT_EQ(pdf["label"], (Json{{"id", 1}, {"name", "Red"}, {"colorKey", "red"}}));
}

TEST_F(ToolCalls, FilesSearchFiltersSortsAndPages) {
    struct Case {
        const char* name;
        Json arguments;
        std::vector<std::int64_t> ids;
    };
    const std::vector<Case> cases = {
        {"a folder and below, not its look-alike sibling", {{"path_prefix", "/r/a_b"}}, {7}},
        {"extensions ignore case, but not a dot", {{"extensions", {"PDF"}}}, {2, 3}},
        {"an extension with its dot", {{"extensions", {".pdf"}}}, {}},
        {"any of the tags", {{"tag_ids", {1, 2}}}, {1, 2}},
        {"all of the tags", {{"tag_ids", {1, 2}}, {"tag_mode", "and"}}, {1}},
        {"a tag mode alone", {{"tag_mode", "and"}, {"extensions", {"pdf"}}}, {2, 3}},
        {"a negative tag id names no tag", {{"tag_ids", {-1}}}, {}},
        {"all of a tag and a negative id", {{"tag_ids", {1, -1}}, {"tag_mode", "and"}}, {}},
        {"any label", {{"label_filter", {{"kind", "any"}, {"label_ids", {2}}}}}, {2}},
        {"a specific label without files", {{"label_filter", {{"kind", "specific"}, {"label_ids", {2}}}}}, {}},
        {"a specific label with no ids",
         {{"label_filter", {{"kind", "specific"}, {"label_ids", Json::array()}}}, {"extensions", {"pdf"}}},
         {2, 3}},
        {"hidden files on request",
         {{"include_hidden", true}, {"path_prefix", "/r"}, {"extensions", {"txt"}}},
         {4, 1, 7, 8}},
        {"a name query", {{"query", " B "}}, {2}},
        {"sources", {{"source_ids", {2, 4}}}, {12, 10}},
        {"an empty source list", {{"source_ids", Json::array()}, {"extensions", {"zip"}}}, {5}},
        {"size, largest first", {{"sort_by", "size"}, {"sort_dir", "desc"}, {"limit", 3}}, {9, 5, 2}},
        {"names descending", {{"sort_dir", "desc"}, {"limit", 2}}, {5, 10}},
        {"a page", {{"limit", 2}, {"offset", 1}}, {9, 2}},
        {"a zero limit", {{"limit", 0}}, {}},
        {"a saved scope", {{"scope_id", 1}}, {2, 3}},
        {"a saved scope narrowed", {{"scope_id", 1}, {"tag_ids", {1}}}, {2}},
    };
    for (const auto& c : cases) EXPECT_EQ(ids(c.arguments), c.ids) << c.name;
    EXPECT_EQ(ids({{"sort_by", "modified"}}), ids({{"sort_by", "date_modified"}}));
}

TEST_F(ToolCalls, FilesSearchCountsInTotalAndPerSource) {
    EXPECT_EQ(text_of("search", {{"result", "count"}}), R"({"count":9})");
    EXPECT_EQ(text_of("search", {{"result", "count_by_source"}}),
              R"({"counts":[{"count":7,"source_id":1},{"count":1,"source_id":2},{"count":1,"source_id":4}]})");
    EXPECT_EQ(text_of("search", {{"result", "count"}, {"query", "nothing-like-this"}}), R"({"count":0})");
    EXPECT_EQ(text_of("search", {{"result", "count_by_source"}, {"query", "nothing-like-this"}}), R"({"counts":[]})");
}

TEST_F(ToolCalls, ContentSearchTakesOnlyTheInputsOfItsMode) {
    // Only network sources: nothing to search, nothing failed.
    EXPECT_EQ(text_of("search", {{"mode", "content"}, {"query", "x"}, {"source_ids", {4}}}),
              R"({"hits":[],"cloud_errors":[]})");
    auto cloud = qmt::tool_json(call("search", {{"mode", "content"}, {"query", "x"}, {"source_ids", {2}}}));
    ASSERT_EQ(cloud["cloud_errors"].size(), 1u);
    EXPECT_EQ(cloud["cloud_errors"][0]["provider"], "Dropbox");
    EXPECT_EQ(cloud["cloud_errors"][0]["source_id"], 2);
    // "records" named explicitly is the files mode's default, so content mode accepts it.
    auto local = qmt::tool_json(call("search", {{"mode", "content"}, {"query", "x"}, {"result", "records"}}));
    EXPECT_EQ(local["hits"], Json::array());
}

TEST_F(ToolCalls, BrowseListsOneFolderLevelOrAnArchivesMembers) {
    // "/" is the source's root, the same listing as the folder it was added with.
    auto root = text_of("browse", {{"source_id", 1}, {"folder_path", "/"}});
    EXPECT_EQ(root, text_of("browse", {{"source_id", 1}, {"folder_path", "/r"}}));
    EXPECT_TRUE(root.starts_with(R"({"cloudSubfolders":null,"files":[{"archiveId":null,"archivePath":null,)")) << root;
    auto listing = Json::parse(root);
    std::vector<std::string> names;
    for (const auto& f : listing["files"]) names.push_back(f["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "App.app", "B.pdf", "c.PDF", "zip.zip"}));
    EXPECT_EQ(listing["subfolders"], (Json{"a_b", "axb"}));
    EXPECT_EQ(listing["files"][0]["tags"].size(), 2u);

    auto by_size = qmt::tool_json(
        call("browse", {{"source_id", 1}, {"folder_path", "/r"}, {"sort_by", "size"}, {"sort_dir", "desc"}}));
    std::vector<std::int64_t> ids;
    for (const auto& f : by_size["files"]) ids.push_back(f["id"]);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{9, 5, 2, 3, 1})); // equal sizes keep the listing's order

    auto archive = qmt::tool_json(call("browse", {{"archive_id", 5}, {"include_hidden", true}, {"sort_by", "size"}}));
    EXPECT_EQ(archive["archiveId"], 5);
    ASSERT_EQ(archive["members"].size(), 1u);
    EXPECT_EQ(archive["members"][0]["archivePath"], "inner.txt");
    // An archive nobody opened in the application has no members yet.
    server.exec("INSERT INTO files (id, source_id, name, extension, path, size, modified_at, parent_path) "
                "VALUES (20, 1, 'new.7z', '7z', '/r/new.7z', 1, 1, '/r')");
    EXPECT_EQ(text_of("browse", {{"archive_id", 20}}), R"({"archiveId":20,"members":[]})");
    // Ids with no member rows read the same: none at all, a plain file, a member, past the row ids' range.
    for (std::uint64_t id : {99999999ull, 1ull, 6ull, 18446744073709551615ull})
        EXPECT_EQ(text_of("browse", {{"archive_id", id}}), fmt::format(R"({{"archiveId":{},"members":[]}})", id));
    EXPECT_EQ(qmt::tool_json(call("browse", {{"source_id", 2}, {"folder_path", "/"}}))["files"][0]["name"], "top.txt");
}

TEST_F(ToolCalls, OverviewAndFacetsDescribeTheCatalogue) {
    auto overview = text_of("index_overview", Json::object());
    EXPECT_TRUE(overview.starts_with(
        R"({"total_files":9,"total_sources":3,"total_scopes":2,"app_version":"9.8.7","sources":[)"))
        << overview;
    auto parsed = Json::parse(overview);
    std::vector<std::string> sources;
    for (const auto& s : parsed["sources"]) sources.push_back(s["name"]);
    EXPECT_EQ(sources, (std::vector<std::string>{"Drive", "Library", "Share"})) << overview;
    // Each source counts its files as the window does (no archive members, no
    // hidden files), adding up to the total; the members stand apart.
    std::vector<std::pair<std::int64_t, std::int64_t>> counts;
    for (const auto& s : parsed["sources"]) counts.emplace_back(s["fileCount"], s["archiveMemberCount"]);
    EXPECT_EQ(counts, (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 0}, {7, 1}, {1, 0}})) << overview;
    EXPECT_NE(overview.find(R"("fileCount":7,"archiveMemberCount":1,)"), std::string::npos) << overview;
    EXPECT_EQ(parsed["scopes"][0]["name"], "PDFs");

    auto facets = qmt::tool_json(call("list_facets"));
    EXPECT_EQ(facets["extensions"], (Json{"PDF", "app", "pdf", "txt", "zip"}));
    ASSERT_EQ(facets["tags"].size(), 2u);
    EXPECT_EQ(facets["tags"][0]["name"], "Archive");
    EXPECT_EQ(facets["tags"][1]["fileCount"], 2);
    EXPECT_EQ(
        facets["labels"][1],
        (Json{
            {"id", 2}, {"name", "Blue"}, {"colorKey", "blue"}, {"sortOrder", 1}, {"createdAt", 1}, {"fileCount", 0}}));
}

// A number with no fractional part is an integer however it is written, as
// the published schemas' JSON Schema has it: every integer argument takes one.
TEST_F(ToolCalls, WholeNumberFloatsAreTakenAsIntegers) {
    EXPECT_EQ(qmt::tool_json(call("get_file", {{"file_id", 2.0}}))["path"], "/r/B.pdf");
    EXPECT_EQ(ids({{"limit", 2.0}}), (std::vector<std::int64_t>{1, 9}));
    EXPECT_EQ(ids({{"limit", 1e3}}), ids(Json::object()));
    EXPECT_EQ(ids({{"tag_ids", {1.0}}, {"source_ids", {1.0}}, {"offset", 0.0}}), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(ids({{"label_filter", {{"kind", "specific"}, {"label_ids", {1.0}}}}}), (std::vector<std::int64_t>{2}));
    EXPECT_EQ(ids({{"scope_id", 1.0}}), ids({{"scope_id", 1}}));
    auto folder = qmt::tool_json(call("browse", {{"source_id", 1.0}, {"folder_path", "/"}}));
    EXPECT_EQ(folder["subfolders"], Json({"a_b", "axb"}));
    EXPECT_EQ(qmt::tool_json(call("browse", {{"archive_id", 5.0}}))["members"].size(), 1u);
}

TEST_F(ToolCalls, GetFileAnswersOneRecordAndWebLinksOnlyForCloudFiles) {
    auto file = qmt::tool_json(call("get_file", {{"file_id", 2}, {"path", "/ignored"}}));
    EXPECT_EQ(file["path"], "/r/B.pdf");
    EXPECT_EQ(file["label"]["name"], "Red");
    EXPECT_FALSE(file.contains("webLink"));
    for (int id : {1, 12}) // a local file and a network share's file: no link, no error
        EXPECT_FALSE(
            qmt::tool_json(call("get_file", {{"file_id", id}, {"include_web_link", true}})).contains("webLink"));
    EXPECT_FALSE(qmt::tool_json(call("get_file", {{"file_id", 10}})).contains("webLink"));
    // A Dropbox link is made from the path alone: no token, no request.
    auto cloud = qmt::tool_json(call("get_file", {{"file_id", 10}, {"include_web_link", true}}));
    EXPECT_EQ(cloud["webLink"], cloud::endpoints::dropbox_website() + "/home/top.txt") << cloud.dump();
    EXPECT_EQ(cloud["path"], "/top.txt");
}

TEST_F(ToolCalls, OpenFileRefusesWhatWouldRunCode) {
    qmt::TempDir dir;
    std::ofstream(dir / "notes") << "#!/bin/sh\necho hi\n";
    std::ofstream(dir / "launcher.desktop") << "[Desktop Entry]\nType=Application\nExec=xterm\n";
    std::ofstream(dir / "tool.sh") << "echo hi\n";
    server.exec("INSERT INTO sources (id, type, name, path, created_at) VALUES (9, 'local', 'Tmp', '" +
                dir.path().string() + "', 1);");
    int id = 100;
    for (const char* name : {"notes", "launcher.desktop", "tool.sh"}) {
        auto path = (dir / name).string();
        server.exec(fmt::format("INSERT INTO files (id, source_id, name, path, size, modified_at, parent_path) "
                                "VALUES ({}, 9, '{}', '{}', 1, 1, '{}');",
                                id, name, path, dir.path().string()));
        auto text = qmt::tool_error_text(call("open_file", {{"file_id", id++}}));
        EXPECT_TRUE(text.starts_with("Refusing to open " + path + ": executables, scripts and desktop entries"))
            << text;
    }
    EXPECT_TRUE(server.opened().empty());
}

TEST_F(ToolCalls, AtMostTwoCallsReadTheCatalogueAtOnce) {
    auto& gate = mcp::tools::db_gate();
    // Two permits held here stand for two calls still reading.
    auto first = support::block_on(server.runtime(), mcp::tools::db_slot());
    auto second = support::block_on(server.runtime(), mcp::tools::db_slot());
    client->send(R"({"jsonrpc":"2.0","id":50,"method":"tools/call","params":{"name":"list_facets"}})"
                 "\n");
    auto until = std::chrono::steady_clock::now() + qmt::WAIT_LONG;
    while (gate.waiting() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(gate.waiting(), 1u);
    EXPECT_FALSE(client->read_line(std::chrono::milliseconds(200))); // the third call waits its turn
    first.release();
    auto line = client->read_line();
    ASSERT_TRUE(line);
    EXPECT_EQ(Json::parse(*line)["id"], 50);
}

// A search waits in the same queue as the other tools and hands its permit
// on when its read is done: with one permit left free, the earlier search
// answers first and the call behind it still gets its turn.
TEST_F(ToolCalls, SearchTakesItsTurnAtTheReadGateInArrivalOrder) {
    auto& gate = mcp::tools::db_gate();
    auto first = support::block_on(server.runtime(), mcp::tools::db_slot());
    auto second = support::block_on(server.runtime(), mcp::tools::db_slot());
    auto wait_for_waiters = [&](std::size_t n) {
        auto until = std::chrono::steady_clock::now() + qmt::WAIT_LONG;
        while (gate.waiting() < n && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return gate.waiting();
    };
    auto expect_reply = [&](int id) {
        auto line = client->read_line();
        ASSERT_TRUE(line);
        auto reply = Json::parse(*line);
        EXPECT_EQ(reply["id"], id);
        EXPECT_EQ(reply["result"]["isError"], false) << *line;
    };
    client->send(R"({"jsonrpc":"2.0","id":51,"method":"tools/call","params":{"name":"search","arguments":{}}})"
                 "\n");
    ASSERT_EQ(wait_for_waiters(1), 1u);
    // The test queues between the two calls: the permit the search hands back
    // comes here, so the later call cannot answer before the search has.
    std::promise<mcp::GatePermit> granted;
    auto between = granted.get_future();
    gate.post_when_granted(server.runtime().executor(),
                           [&granted](mcp::GatePermit permit) { granted.set_value(std::move(permit)); });
    ASSERT_EQ(wait_for_waiters(2), 2u);
    client->send(R"({"jsonrpc":"2.0","id":50,"method":"tools/call","params":{"name":"list_facets"}})"
                 "\n");
    ASSERT_EQ(wait_for_waiters(3), 3u);
    EXPECT_FALSE(client->read_line(std::chrono::milliseconds(200)));
    first.release();
    expect_reply(51);
    auto held = between.get();
    held.release();
    expect_reply(50);
    EXPECT_EQ(gate.waiting(), 0u);
}

// A page holding a name or a tag that is not valid UTF-8 fails as the JSON
// writer reports it, whichever text of the page it is; a page without one
// is answered as ever.
TEST_F(ToolCalls, SearchPagesWithTextThatIsNotUtf8FailAsTheWriterReportsIt) {
    server.exec("INSERT INTO files (id, source_id, name, extension, path, size, modified_at, parent_path) VALUES "
                "(20, 1, CAST(X'7A61FF' AS TEXT), 'txt', '/r/za', 1, 1, '/r'), "
                "(21, 1, 'zb.txt', 'txt', '/r/zb.txt', 1, 1, '/r');"
                "INSERT INTO tags (id, name, created_at) VALUES (3, CAST(X'C328' AS TEXT), 1);"
                "INSERT INTO file_tags (file_id, tag_id, created_at) VALUES (21, 3, 1);");
    for (const char* query : {"za", "zb"}) {
        auto reply = client->request("tools/call", Json{{"name", "search"}, {"arguments", {{"query", query}}}});
        ASSERT_TRUE(reply.contains("error")) << query << " " << reply.dump();
        EXPECT_EQ(reply["error"]["code"], -32603);
        EXPECT_TRUE(reply["error"]["message"].get<std::string>().starts_with("serialization failed: ")) << reply.dump();
    }
    EXPECT_EQ(ids({{"query", "a.txt"}}), (std::vector<std::int64_t>{1}));
}
