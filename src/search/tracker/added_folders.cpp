/*
 * Stores the map from source id to folder as JSON text under one settings key. A failed read or
 * write comes back as a search error. Saving stores just the map it is given, so changing one
 * entry means loading, editing and saving the whole map.
 */
#include "search/tracker/added_folders.hpp"

#include "persistence/settings/keys.hpp"
#include "persistence/settings/settings.hpp"
#include "support/json.hpp"

namespace quillmoor::search::tracker {

namespace {

provider::SearchError unrecorded(const std::string& cause) {
    return provider::SearchError::failed("the indexed folders this program added cannot be read or stored: " + cause);
}

} // namespace

provider::SearchResult<FolderBySource> AddedFolders::load() const {
    auto stored = persistence::settings::read_key(m_db, persistence::settings::keys::SEARCH_ADDED_FOLDERS);
    if (!stored) return std::unexpected(unrecorded(stored.error()));
    // The read succeeded but the key holds nothing, as before the first save.
    if (!*stored) return FolderBySource{};
    auto json = support::json::parse_strict(**stored);
    if (!json) return FolderBySource{};
    auto folders = support::json::decode<FolderBySource>(*json);
    // Covers valid JSON of the wrong shape, such as an array.
    return folders ? *folders : FolderBySource{};
}

provider::SearchResult<void> AddedFolders::save(const FolderBySource& folders) const {
    auto text = support::json::Json(folders).dump();
    auto written = persistence::settings::write_key(m_db, persistence::settings::keys::SEARCH_ADDED_FOLDERS, text);
    if (!written) return std::unexpected(unrecorded(written.error()));
    return {};
}

} // namespace quillmoor::search::tracker
