/*
 * Builds a fresh description of the WebDAV protocol on each call, with its id, capabilities and
 * connection fields, the trust fields coming last.
 */
#include "network/webdav/descriptor.hpp"

namespace quillmoor::network::webdav {

using types::Need;

types::ProtocolDescriptor webdav_protocol_descriptor() {
    types::ProtocolDescriptor d;
    d.id = "webdav";
    d.display_name = "WebDAV";
    // cursor_sync is false although enumerate takes a cursor: that cursor only resumes an
    // unfinished walk and is no change token from the server.
    d.capabilities = {.atomic_rename = true, .server_side_copy = true, .cursor_sync = false};
    d.fields = {
        types::text_field("server_url", "Server URL", Need::Required,
                          "e.g. https://nas.example/remote.php/dav/files/username/"),
        types::text_field("username", "Username", Need::Required),
        types::secret_field("password", "Password"),
        types::text_field("base_path", "Base folder (optional)", Need::Optional, "e.g. photos/2024"),
    };
    for (auto& field : types::connection_trust_fields()) d.fields.push_back(std::move(field));
    return d;
}

} // namespace quillmoor::network::webdav
