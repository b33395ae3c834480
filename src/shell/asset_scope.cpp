#include "shell/asset_scope.hpp"

#include "archives/extraction_store.hpp"
#include "persistence/db/database.hpp"
#include "persistence/sources/sources.hpp"
#include "support/dirs.hpp"

namespace quillmoor::shell {

// Only the folders whose files the page shows: the data folder also holds
// the catalogue, the web view's storage and the MCP endpoint file with its
// token, none of which the page may read.
std::shared_ptr<LocalAssetRoots> initial_asset_roots() {
    auto roots = std::make_shared<LocalAssetRoots>();
    roots->add_fixed_root(support::dirs::preview_dir());
    roots->add_fixed_root(support::dirs::icon_cache_dir());
    if (auto extracted = archives::extraction_store_dir()) roots->add_fixed_root(*extracted);
    return roots;
}

// Read at each request, so the scope is never behind the catalogue; a
// catalogue that cannot be read admits no source.
std::vector<std::filesystem::path> local_source_roots(const persistence::store::Database& db) {
    std::vector<std::filesystem::path> out;
    auto sources = persistence::sources::get_sources(db);
    if (!sources) return out;
    for (const auto& source : *sources) {
        const auto* local = source.local();
        if (local && source.sync_status != models::source::SyncStatus::Removing &&
            std::filesystem::path(local->path).is_absolute())
            out.emplace_back(local->path);
    }
    return out;
}

void follow_source_roots(LocalAssetRoots& roots, std::shared_ptr<persistence::store::Database> db) {
    roots.set_provider([db = std::move(db)] { return local_source_roots(*db); });
}

} // namespace quillmoor::shell
