#pragma once

#include "network/types/descriptor.hpp"

namespace quillmoor::network::s3 {

// "s3", "Amazon S3": bucket, region, access key id, the secret access key
// and the base prefix, then the optional endpoint settings the endpoint
// parsing reads (endpoint URL, path style, insecure HTTP, self-signed
// certificates), listed so that the settings split keeps them and
// S3-compatible services other than AWS can be reached.
types::ProtocolDescriptor s3_protocol_descriptor();

} // namespace quillmoor::network::s3
