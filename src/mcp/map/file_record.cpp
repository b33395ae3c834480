/*
 * Builds a file's JSON in a fixed key order by appending tags and label to the object that already
 * holds the catalogue fields.
 */
#include "mcp/map/file_record.hpp"

namespace quillmoor::mcp::map {

namespace json = support::json;

json::OrderedJson to_json(const FileRecord& record) {
    json::OrderedJson j = json::OrderedJson::object();
    models::indexed_file::write_fields(j, record.file);
    // Starting from an explicit array makes a file without tags give [], not null.
    auto tags = json::OrderedJson::array();
    for (const auto& tag : record.tags) tags.push_back(json::OrderedJson{{"id", tag.id}, {"name", tag.name}});
    j["tags"] = std::move(tags);
    if (record.label)
        j["label"] = json::OrderedJson{
            {"id", record.label->id}, {"name", record.label->name}, {"colorKey", record.label->color_key}};
    else
        j["label"] = nullptr;
    return j;
}

} // namespace quillmoor::mcp::map
