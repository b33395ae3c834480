#pragma once

#include <map>
#include <string>

#include "persistence/db/database.hpp"
#include "search/provider/search_error.hpp"

namespace quillmoor::search::tracker {

// Source id -> the folder that registering the source added to the miner's list.
using FolderBySource = std::map<std::string, std::string>;

// The record of which indexed folders this program added, kept in the
// catalogue so a source removed after a restart still takes off its own
// folder, and never one the user had listed before.
class AddedFolders {
public:
    explicit AddedFolders(persistence::store::Database db) : m_db(std::move(db)) {}

    // The record; empty when nothing is stored or the stored text is unreadable.
    provider::SearchResult<FolderBySource> load() const;
    provider::SearchResult<void> save(const FolderBySource& folders) const;

private:
    persistence::store::Database m_db;
};

} // namespace quillmoor::search::tracker
