#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "persistence/scopes/filter.hpp"

namespace quillmoor::testing {

// An in-memory SQLite database holding the catalogue columns the filter
// conditions read, with three sources: 1 (sync status NULL), 2 ("idle") and
// 3 ("disconnected").
class MemoryCatalogue {
public:
    struct File {
        std::string path{};
        std::int64_t source_id = 1;
        std::optional<std::string> extension{};
        std::int64_t modified_at = 0;
        bool hidden = false;
        std::optional<std::int64_t> archive_id{};
        std::int64_t size = 0;
    };

    MemoryCatalogue();
    ~MemoryCatalogue();
    MemoryCatalogue(const MemoryCatalogue&) = delete;
    MemoryCatalogue& operator=(const MemoryCatalogue&) = delete;

    // Inserts a file named after the last component of its path; returns its id.
    std::int64_t add_file(const File& file);
    void tag(std::int64_t file_id, std::int64_t tag_id);
    void label(std::int64_t file_id, std::int64_t color_label_id);

    // Paths of the files the built conditions select, in byte order.
    std::vector<std::string> select_paths(const persistence::scopes::FilterConditions& built);
    // Every row of a built statement, each column read as an integer.
    std::vector<std::vector<std::int64_t>> run(const persistence::scopes::FilterStatement& statement);

private:
    void exec(const char* sql);
    sqlite3_stmt* prepare(const std::string& sql, const std::vector<persistence::SqlParam>& params);

    sqlite3* m_db = nullptr;
};

} // namespace quillmoor::testing
