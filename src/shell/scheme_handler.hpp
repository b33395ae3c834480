#pragma once

#include <memory>
#include <string>

#include "shell/local_assets.hpp"

typedef struct _WebKitWebContext WebKitWebContext;

namespace quillmoor::shell {

// The scheme our interface is served from, and the one for local files.
inline constexpr const char* UI_SCHEME = "quillmoor";
inline constexpr const char* LOCAL_ASSET_SCHEME = "asset";

// The content security policy every interface page carries: our own scheme
// and local assets only, nothing remote.
std::string interface_content_policy();

// Registers both schemes on `context` as secure and CORS-enabled. Interface
// files come from the embedded table; local files only from below `roots`.
void register_schemes(WebKitWebContext* context, std::shared_ptr<LocalAssetRoots> roots);

} // namespace quillmoor::shell
