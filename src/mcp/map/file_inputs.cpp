/*
 * Decodes the arguments of the two tools that take a file id: each decoder checks for an object,
 * then reads file_id, and passes the first error back unchanged.
 */
#include "mcp/map/file_inputs.hpp"

namespace quillmoor::mcp::map {

namespace json = support::json;

json::DecodeResult<GetFileInput> GetFileInput::decode(const json::Json& value) {
    if (auto object = json::expect_object(value, "GetFileInput"); !object) return std::unexpected(object.error());
    auto id = json::field<std::uint64_t>(value, "file_id");
    if (!id) return std::unexpected(id.error());
    GetFileInput in{*id, false};
    // Looked up by hand because an absent key keeps false, while a present one must decode as a
    // bool.
    if (auto link = value.find("include_web_link"); link != value.end()) {
        auto flag = json::decode<bool>(*link);
        if (!flag) return std::unexpected(flag.error());
        in.include_web_link = *flag;
    }
    return in;
}

json::DecodeResult<OpenFileInput> OpenFileInput::decode(const json::Json& value) {
    if (auto object = json::expect_object(value, "OpenFileInput"); !object) return std::unexpected(object.error());
    auto id = json::field<std::uint64_t>(value, "file_id");
    if (!id) return std::unexpected(id.error());
    return OpenFileInput{*id};
}

} // namespace quillmoor::mcp::map
