#pragma once

#include "network/types/descriptor.hpp"

namespace quillmoor::network::webdav {

// "webdav", "WebDAV": server URL, user name, the secret password, base
// folder and the insecure-HTTP and self-signed-certificate toggles.
types::ProtocolDescriptor webdav_protocol_descriptor();

} // namespace quillmoor::network::webdav
