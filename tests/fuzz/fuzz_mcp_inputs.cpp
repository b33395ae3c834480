// Arbitrary lines through the MCP server's readers: the JSON-RPC line
// parser, the request id, and each tool's argument decoder on the
// "arguments" of the line (or on the whole line). No crash, an id answers
// as valid JSON, and a decoder either gives a record or a message.

#include "fuzz_support.hpp"
#include "mcp/map/browse_input.hpp"
#include "mcp/map/file_inputs.hpp"
#include "mcp/map/search_input.hpp"
#include "mcp/server/jsonrpc.hpp"

using namespace quillmoor;
using fuzzing::require;
namespace json = support::json;

namespace {

template <class T> void check_decoder(const json::Json& value) {
    auto decoded = T::decode(value);
    if (!decoded) require(!decoded.error().empty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto line = fuzzing::as_text(data, size);
    (void)mcp::jsonrpc::is_whole_number_literal(line);
    auto message = mcp::jsonrpc::parse_message(line);
    if (!message) return 0;
    if (auto id = mcp::jsonrpc::request_id(*message)) {
        require(json::parse_strict(id->wire).has_value());
        require(json::parse_strict(mcp::jsonrpc::failure_line(*id, mcp::jsonrpc::INVALID_REQUEST, "x")).has_value());
    }
    const json::Json& body = message->body;
    const json::Json* arguments = &body;
    if (body.is_object()) {
        auto params = body.find("params");
        if (params != body.end() && params->is_object()) {
            auto inner = params->find("arguments");
            if (inner != params->end()) arguments = &*inner;
        }
    }
    check_decoder<mcp::map::BrowseInput>(*arguments);
    check_decoder<mcp::map::SearchInput>(*arguments);
    check_decoder<mcp::map::GetFileInput>(*arguments);
    check_decoder<mcp::map::OpenFileInput>(*arguments);
    return 0;
}
