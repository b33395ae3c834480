/*
 * Builds the description of the S3 connector: its id and name, what it can do, and its settings
 * fields in the order they are added.
 */
#include "network/s3/descriptor.hpp"

namespace quillmoor::network::s3 {

using types::Need;
using Json = support::json::Json;

types::ProtocolDescriptor s3_protocol_descriptor() {
    types::ProtocolDescriptor d;
    d.id = "s3";
    d.display_name = "Amazon S3";
    d.capabilities = {.atomic_rename = false, .server_side_copy = true, .cursor_sync = false};
    // parse_endpoint in keys.cpp looks these settings up by the same ids, the secret key in the
    // secrets object and the others in the config object, so an id changed here must change there
    // too.
    d.fields = {
        types::text_field("bucket", "Bucket name", Need::Required, "e.g. my-bucket"),
        types::text_field("region", "Region", Need::Required, "e.g. us-east-1", Json("us-east-1")),
        types::text_field("access_key_id", "Access key ID", Need::Required, "e.g. AKIA…"),
        types::secret_field("secret_access_key", "Secret access key"),
        types::text_field("base_prefix", "Base prefix (optional)", Need::Optional, "e.g. photos/2024"),
        types::text_field("endpoint_url", "Endpoint URL (optional)", Need::Optional,
                          "e.g. https://objects.example:9000"),
        types::toggle_field("path_style", "Path-style addressing"),
    };
    for (auto& field : types::connection_trust_fields()) d.fields.push_back(std::move(field));
    return d;
}

} // namespace quillmoor::network::s3
