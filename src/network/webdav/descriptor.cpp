#include "network/webdav/descriptor.hpp"

namespace quillmoor::network::webdav {

using types::ConnectionField;
using types::FieldKind;
using Json = support::json::Json;

types::ProtocolDescriptor webdav_protocol_descriptor() {
    types::ProtocolDescriptor d;
    d.id = "webdav";
    d.display_name = "WebDAV";
    d.capabilities = {.atomic_rename = true, .server_side_copy = true, .cursor_sync = false};
    d.fields = {
        ConnectionField{"server_url",
                        "Server URL",
                        FieldKind::Text,
                        true,
                        std::nullopt,
                        "e.g. https://nas.example/remote.php/dav/files/username/",
                        false,
                        {}},
        ConnectionField{"username", "Username", FieldKind::Text, true, std::nullopt, std::nullopt, false, {}},
        ConnectionField{"password", "Password", FieldKind::Password, true, std::nullopt, std::nullopt, true, {}},
        ConnectionField{
            "base_path", "Base folder (optional)", FieldKind::Text, false, std::nullopt, "e.g. photos/2024", false, {}},
        ConnectionField{
            "allow_insecure", "Allow insecure HTTP", FieldKind::Toggle, false, Json(false), std::nullopt, false, {}},
        ConnectionField{"allow_untrusted_cert",
                        "Trust self-signed certificate",
                        FieldKind::Toggle,
                        false,
                        Json(false),
                        std::nullopt,
                        false,
                        {}},
    };
    return d;
}

} // namespace quillmoor::network::webdav
