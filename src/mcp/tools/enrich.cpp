/*
 * Turns catalogue rows into records with tags and labels, and records into JSON. The ids are
 * collected first, two lookups on the caller's connection answer maps keyed by id, and one pass
 * over the rows joins them, which keeps the input order.
 */
#include "mcp/tools/enrich.hpp"

#include "persistence/labels/color_labels.hpp"
#include "persistence/tags/tags.hpp"

namespace quillmoor::mcp::tools {

using models::indexed_file::IndexedFile;

std::expected<std::vector<map::FileRecord>, std::string> enrich_files(persistence::Connection& conn,
                                                                      std::vector<IndexedFile> files) {
    std::vector<models::FileId> ids;
    ids.reserve(files.size());
    for (const auto& f : files) ids.push_back(f.id);
    auto tags = persistence::tags::get_file_tags(conn, ids);
    if (!tags) return std::unexpected(tags.error().display());
    auto labels = persistence::color_labels::get_file_color_labels(conn, ids);
    if (!labels) return std::unexpected(labels.error());
    std::vector<map::FileRecord> records;
    records.reserve(files.size());
    for (auto& f : files) {
        // The row is moved out here, so the lookups below take the id from record.file, not from
        // f. A file missing from a map keeps empty tags or no label, which is not an error.
        map::FileRecord record{std::move(f), {}, std::nullopt};
        if (auto t = tags->find(record.file.id); t != tags->end()) record.tags = t->second;
        if (auto l = labels->find(record.file.id); l != labels->end()) record.label = l->second;
        records.push_back(std::move(record));
    }
    return records;
}

support::json::OrderedJson records_json(const std::vector<map::FileRecord>& records) {
    auto list = support::json::OrderedJson::array();
    for (const auto& r : records) list.push_back(map::to_json(r));
    return list;
}

} // namespace quillmoor::mcp::tools
