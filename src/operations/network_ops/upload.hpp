#pragma once

// The one way a file is written onto a share. Where the share renames in
// one step (WebDAV) the bytes go to a temporary name beside the target, the
// share is asked whether they all arrived, and only then is the temporary
// object moved over the target; a failure at any step removes the temporary
// object and leaves the target as it was. Where it does not (S3) the bytes go
// straight to the target in one PUT, which replaces the old object only when
// the whole body arrived, and one look at the object checks its size; an
// object found short is the one just written and is removed again. Either
// way a replaced file is never lost to a transient failure and no short
// object is left under the target's name.

#include <filesystem>
#include <string>

#include <asio/awaitable.hpp>

#include "operations/network_ops/endpoint.hpp"

namespace quillmoor::operations::network_ops {

// "{target}.quillmoor-tmp".
std::string temporary_upload_name(const std::string& target);

// Places the local file at `target` (an existing object there is replaced)
// and answers the entry the share reports for it afterwards.
asio::awaitable<Outcome<network::connector::RemoteEntry>>
upload_with_integrity(const NetworkEndpoint& endpoint, std::filesystem::path local_path, std::string target);

} // namespace quillmoor::operations::network_ops
