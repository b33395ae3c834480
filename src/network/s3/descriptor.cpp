#include "network/s3/descriptor.hpp"

namespace quillmoor::network::s3 {

using types::ConnectionField;
using types::FieldKind;
using Json = support::json::Json;

types::ProtocolDescriptor s3_protocol_descriptor() {
    types::ProtocolDescriptor d;
    d.id = "s3";
    d.display_name = "Amazon S3";
    d.capabilities = {.atomic_rename = false, .server_side_copy = true, .cursor_sync = false};
    d.fields = {
        ConnectionField{"bucket", "Bucket name", FieldKind::Text, true, std::nullopt, "e.g. my-bucket", false, {}},
        ConnectionField{"region", "Region", FieldKind::Text, true, Json("us-east-1"), "e.g. us-east-1", false, {}},
        ConnectionField{"access_key_id", "Access key ID", FieldKind::Text, true, std::nullopt, "e.g. AKIA…", false, {}},
        ConnectionField{
            "secret_access_key", "Secret access key", FieldKind::Password, true, std::nullopt, std::nullopt, true, {}},
        ConnectionField{"base_prefix",
                        "Base prefix (optional)",
                        FieldKind::Text,
                        false,
                        std::nullopt,
                        "e.g. photos/2024",
                        false,
                        {}},
        ConnectionField{"endpoint_url",
                        "Endpoint URL (optional)",
                        FieldKind::Text,
                        false,
                        std::nullopt,
                        "e.g. https://objects.example:9000",
                        false,
                        {}},
        ConnectionField{
            "path_style", "Path-style addressing", FieldKind::Toggle, false, Json(false), std::nullopt, false, {}},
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

} // namespace quillmoor::network::s3
