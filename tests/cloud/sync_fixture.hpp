#pragma once

// A catalogue with one cloud source (id 1) and another whose rows must never
// change (id 2), and readers that print rows as text for comparisons.

#include <cstdint>
#include <string>

#include "helpers/catalogue.hpp"
#include "helpers/recording_emitter.hpp"
#include "models/change_item.hpp"

namespace quillmoor::testing {

class SyncCatalogue {
public:
    SyncCatalogue();
    persistence::store::Database& db() { return m_cat.db(); }
    // Runs SQL on the writer; fails the test on an error.
    void exec(const std::string& sql);
    // Every row of the query, "|" between columns, one line each; read on the writer.
    std::string rows(const std::string& sql);
    std::int64_t number(const std::string& sql);

private:
    TempCatalogue m_cat;
};

// A file change whose name is the path's last component.
models::change_item::ChangeItem file_change(std::string remote_id, std::string path, std::int64_t size = 1);
models::change_item::ChangeItem folder_change(std::string path);
models::change_item::ChangeItem deletion(std::string remote_id, std::string path);

} // namespace quillmoor::testing
