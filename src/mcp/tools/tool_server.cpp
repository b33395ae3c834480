/*
 * Answers the handshake and routes each tool call to its body. One static table, built on first
 * use, pairs every descriptor with a runner; listing, lookup and dispatch all read it, so a tool
 * added there appears in all three. A call finds its entry, has its arguments normalised, and goes
 * to the runner, which decodes them and awaits the body. The tables are shared by all handlers,
 * while the services belong to each one.
 */
#include "mcp/tools/tool_server.hpp"

#include <algorithm>
#include <array>

#include "mcp/map/input_schemas.hpp"
#include "mcp/map/whole_numbers.hpp"
#include "mcp/tools/descriptions.hpp"
#include "mcp/tools/tool_bodies.hpp"

namespace quillmoor::mcp::tools {

namespace json = support::json;

namespace {

using Runner = asio::awaitable<ToolOutcome> (*)(const ToolServices&, const json::Json&);

struct ToolEntry {
    ToolDescriptor descriptor;
    Runner run;
};

// Decodes the arguments into the tool's record; a failure is the tool
// error the assistant sees, and the body does not run.
template <class Input, asio::awaitable<ToolOutcome> (*Body)(const ToolServices&, Input)>
asio::awaitable<ToolOutcome> with_input(const ToolServices& services, const json::Json& arguments) {
    // The decoded record is moved into the body, so the body does not depend on `arguments`
    // staying alive.
    auto input = Input::decode(arguments);
    if (!input) co_return tool_error("failed to deserialize parameters: " + input.error());
    auto body = Body(services, std::move(*input));
    co_return co_await std::move(body);
}

// Arguments are ignored whatever they hold, so a tool without input never fails on unexpected
// ones.
template <asio::awaitable<ToolOutcome> (*Body)(const ToolServices&)>
asio::awaitable<ToolOutcome> without_input(const ToolServices& services, const json::Json&) {
    auto body = Body(services);
    co_return co_await std::move(body);
}

// The router, sorted by name as "tools/list" answers.
const std::vector<ToolEntry>& router() {
    // Never changed after it is built, which keeps the pointers from find_tool and the references
    // to its entries valid for the rest of the program.
    static const std::vector<ToolEntry> entries = [] {
        std::vector<ToolEntry> e{
            {{"browse", std::string(BROWSE_DESCRIPTION), map::browse_input_schema()},
             with_input<map::BrowseInput, browse>},
            {{"get_file", std::string(GET_FILE_DESCRIPTION), map::get_file_input_schema()},
             with_input<map::GetFileInput, get_file>},
            {{"index_overview", std::string(INDEX_OVERVIEW_DESCRIPTION), map::empty_input_schema()},
             without_input<index_overview>},
            {{"list_facets", std::string(LIST_FACETS_DESCRIPTION), map::empty_input_schema()},
             without_input<list_facets>},
            {{"open_file", std::string(OPEN_FILE_DESCRIPTION), map::open_file_input_schema()},
             with_input<map::OpenFileInput, open_file>},
            {{"search", std::string(SEARCH_DESCRIPTION), map::search_input_schema()},
             with_input<map::SearchInput, search>},
        };
        std::ranges::sort(e, {}, [](const ToolEntry& t) { return t.descriptor.name; });
        return e;
    }();
    return entries;
}

const std::vector<ToolDescriptor>& descriptors() {
    // Copied in the router's order, so the list needs no sort of its own, and kept static because
    // list_tools hands out a reference to it.
    static const std::vector<ToolDescriptor> list = [] {
        std::vector<ToolDescriptor> d;
        for (const auto& entry : router()) d.push_back(entry.descriptor);
        return d;
    }();
    return list;
}

// Matches the name exactly, letter case included; null when no tool has it.
const ToolEntry* find_tool(std::string_view name) {
    for (const auto& entry : router())
        if (entry.descriptor.name == name) return &entry;
    return nullptr;
}

// The versions this server speaks; a client asking for one of them gets it.
constexpr std::array<std::string_view, 4> KNOWN_PROTOCOL_VERSIONS = {"2024-11-05", "2025-03-26", "2025-06-18",
                                                                     LATEST_PROTOCOL_VERSION};

} // namespace

QuillmoorMcp::QuillmoorMcp(ToolServices services) : m_services(std::move(services)) {}

json::OrderedJson QuillmoorMcp::get_info(std::string_view requested) const {
    // A known version is echoed and any other gets the latest: "2025-03-26" is answered with
    // itself, "2024-01-01" with "2025-11-25".
    bool known = std::ranges::find(KNOWN_PROTOCOL_VERSIONS, requested) != KNOWN_PROTOCOL_VERSIONS.end();
    json::OrderedJson info;
    info["protocolVersion"] = known ? std::string(requested) : std::string(LATEST_PROTOCOL_VERSION);
    info["capabilities"] = json::OrderedJson{{"tools", json::OrderedJson::object()}};
    info["serverInfo"] =
        json::OrderedJson{{"name", "quillmoor"}, {"title", "Quillmoor"}, {"version", m_services.version}};
    info["instructions"] = std::string(INSTRUCTIONS);
    return info;
}

const std::vector<ToolDescriptor>& QuillmoorMcp::list_tools() const { return descriptors(); }

std::optional<ToolDescriptor> QuillmoorMcp::get_tool(std::string_view name) const {
    if (const auto* entry = find_tool(name)) return entry->descriptor;
    return std::nullopt;
}

asio::awaitable<ToolOutcome> QuillmoorMcp::call_tool(std::string name, json::Json arguments, bool as_task) const {
    const auto* entry = find_tool(name);
    // Checked before the unknown-name case, so a task request for a missing tool answers
    // INTERNAL_ERROR, not "tool not found".
    if (as_task) {
        if (entry) co_return protocol_error(INVALID_PARAMS, "Tool does not support task-based invocation");
        co_return protocol_error(INTERNAL_ERROR, "task processing is not implemented");
    }
    if (!entry) co_return protocol_error(INVALID_PARAMS, "tool not found");
    // A call without arguments decodes like one with an empty object, leaving it to each tool's
    // decoder whether a field is missing.
    if (arguments.is_null()) arguments = json::Json::object();
    map::whole_numbers_as_integers(arguments);
    // The runner holds references to m_services and `arguments`. Awaiting it here keeps
    // `arguments` alive in this coroutine's frame until the body is done; the handler itself must
    // also outlive the call.
    auto run = entry->run(m_services, arguments);
    co_return co_await std::move(run);
}

} // namespace quillmoor::mcp::tools
