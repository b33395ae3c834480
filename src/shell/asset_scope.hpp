#pragma once

// What the page may read through the "asset" scheme: the folders of ours it
// shows files from, and the roots of the registered local sources.

#include <filesystem>
#include <memory>
#include <vector>

#include "shell/local_assets.hpp"

namespace quillmoor::persistence::store {
class Database;
}

namespace quillmoor::shell {

// The fixed folders of the scope, before any source is known.
std::shared_ptr<LocalAssetRoots> initial_asset_roots();

// The roots of the local sources in `db` that are not being removed.
std::vector<std::filesystem::path> local_source_roots(const persistence::store::Database& db);

// Lets the scope follow the registered sources: a source enters it when it
// is added and leaves it when it is removed.
void follow_source_roots(LocalAssetRoots& roots, std::shared_ptr<persistence::store::Database> db);

} // namespace quillmoor::shell
