#pragma once

// The statements of folder listings and folder sizes, built without a
// database so their texts and parameter orders can be checked directly.
//
// Paths compare byte for byte: a folder's subtree is the byte range
// [folder + "/", folder + "0") ('0' is the byte after '/'), so "Docs" and
// "docs" never mix and '%', '_' and '\' in names mean nothing special. Both
// plans use such ranges; the indexed plan reads parent_path through the
// deferred index, the path-prefix plan reads path through UNIQUE(source_id, path).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/ids.hpp"
#include "models/sort.hpp"
#include "persistence/db/sql_param.hpp"
#include "persistence/scopes/filter.hpp"

namespace quillmoor::persistence::listings {

// Which statements serve a listing or a size request.
enum class ListingPlan {
    Indexed,    // idx_files_source_parent_name exists
    PathPrefix, // before the deferred migrations have built it
};

// A folder of one source as the listing reads it.
struct ListedFolder {
    std::string path;    // "/" separators; "/" is the root
    bool remote = false; // a cloud or network source

    bool is_root() const { return path == "/"; }
    // What the paths of everything inside begin with: "/" or path + "/".
    std::string below() const;
    // The first text past that range: below() with its last '/' turned into '0'.
    std::string past() const;
};

// The folder a request names, without trailing slashes ("/r/Docs/" is
// "/r/Docs", "//" the root); for a remote source "/cloud-source/{id}" (the
// interface's name of its root) becomes "/" and "/cloud-source/{id}/a/b"
// becomes "/a/b". A '\\' is a name character here, never a separator.
// `source_type` is the sources.type of the id, none for an unknown id.
ListedFolder listed_folder(std::string_view requested_path, std::optional<std::string_view> source_type);

// A source id as a parameter.
SqlParam source_id_param(models::SourceId source_id);

// The files and bundles of the folder, filtered by `filter` (built without
// source ids and path prefixes), sorted by the listing's order.
scopes::FilterStatement files_statement(ListingPlan plan, models::SourceId source_id, const ListedFolder& folder,
                                        const scopes::FilterConditions& filter, models::SortColumn sort_by,
                                        models::SortDirection sort_dir);

// Where a listing takes its subfolder names from the folders table.
enum class SubfolderQuery {
    Narrowed,    // only folders with a matching file somewhere below
    ParentIndex, // idx_folders_source_parent_name by parent_path
    PathRange,   // direct children by path range
};

scopes::FilterStatement subfolders_statement(SubfolderQuery query, models::SourceId source_id,
                                             const ListedFolder& folder, const scopes::FilterConditions& filter);

// One (total size, count) row for a folder's subtree; the root is the whole
// source. The statement takes the parameters of folder_size_params.
std::string_view folder_size_sql(ListingPlan plan, bool root);
std::vector<SqlParam> folder_size_params(ListingPlan plan, models::SourceId source_id, const ListedFolder& folder);

// Whether the filter narrows the subfolders of a listing to those holding a
// matching file. Source ids and path prefixes never do.
bool narrows_subfolders(const models::scope::FilterCriteria& filters);

} // namespace quillmoor::persistence::listings
