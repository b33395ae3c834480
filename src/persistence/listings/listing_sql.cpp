/*
 * Turns a requested path into a ListedFolder and builds SQL texts with their parameters from it.
 * Listing statements use plain "?" placeholders, which SQLite numbers from left to right, so each
 * builder must push its parameters in the order its conditions appear, with the filter's own last.
 * The size statements use numbered placeholders, and their text and parameters come from two
 * functions that must be given the same plan and folder.
 */
#include "persistence/listings/listing_sql.hpp"

#include <limits>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "persistence/files/paths.hpp"
#include "persistence/files/row.hpp"
#include "persistence/listings/order_by.hpp"

namespace quillmoor::persistence::listings {

namespace {

using scopes::FilterConditions;
using scopes::FilterStatement;

constexpr std::string_view CLOUD_ROOT_PREFIX = "/cloud-source/";

void add_text(std::vector<SqlParam>& params, std::string value) {
    params.emplace_back(std::in_place_type<std::string>, std::move(value));
}

void append(std::vector<SqlParam>& params, const std::vector<SqlParam>& more) {
    params.insert(params.end(), more.begin(), more.end());
}

// The statement's own conditions come before the filter's, which fixes the parameter order for
// callers. `own` must not be empty when the filter may be, or a bare WHERE would remain.
std::string where_all(std::vector<std::string> own, const FilterConditions& filter) {
    own.insert(own.end(), filter.conditions.begin(), filter.conditions.end());
    return fmt::format("WHERE {}", fmt::join(own, " AND "));
}

// A direct child's path is the folder's range start followed by a name with no '/'.
constexpr const char* DIRECT_CHILD = "instr(substr({0}path, length(?) + 1), '/') = 0";

// Takes four placeholders, matched by add_range_params. For the range start "/r/Docs/" (8
// characters) the substr begins at character 9: "b.txt" holds no '/' and passes, while "a/b.txt"
// gives 2 and is dropped.
std::string direct_child_of_range(std::string_view alias) {
    return fmt::format("{0}source_id = ? AND {0}path >= ? AND {0}path < ? AND ", alias) +
           fmt::format(fmt::runtime(DIRECT_CHILD), alias);
}

void add_range_params(std::vector<SqlParam>& params, models::SourceId source_id, const ListedFolder& folder) {
    params.push_back(source_id_param(source_id));
    add_text(params, folder.below());
    add_text(params, folder.past());
    // The range start is bound a second time for the length(?) in DIRECT_CHILD.
    add_text(params, folder.below());
}

} // namespace

std::string ListedFolder::below() const { return files::folder_subtree_of(path).below_from; }

std::string ListedFolder::past() const { return files::folder_subtree_of(path).below_until; }

ListedFolder listed_folder(std::string_view requested_path, std::optional<std::string_view> source_type) {
    ListedFolder folder{files::folder_subtree_of(requested_path).path, false};
    // An unknown or local source keeps its path as it is, so a real local folder named
    // "/cloud-source" can still be listed.
    if (source_type && (*source_type == "cloud" || *source_type == "network")) {
        folder.remote = true;
        if (requested_path.starts_with(CLOUD_ROOT_PREFIX)) {
            // "/cloud-source/7/inbox" is "/inbox" of the source: only the
            // interface's name of the root goes, the folders below it stay.
            auto rest = requested_path.substr(CLOUD_ROOT_PREFIX.size());
            // "7/inbox" has its slash at 1 and leaves "/inbox"; "7" alone has none and leaves an
            // empty rest, which stands for the root.
            auto slash = rest.find('/');
            rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
            while (rest.starts_with("//")) rest.remove_prefix(1);
            // The rest was cut from the raw request, so its trailing slashes have to be dropped
            // again.
            folder.path = files::folder_subtree_of(rest).path;
        }
    }
    return folder;
}

// Naming the alternative keeps the id a 64-bit integer parameter, whatever implicit conversions
// the variant would allow.
SqlParam source_id_param(models::SourceId source_id) { return SqlParam(std::in_place_type<std::int64_t>, source_id); }

FilterStatement files_statement(ListingPlan plan, models::SourceId source_id, const ListedFolder& folder,
                                const FilterConditions& filter, models::SortColumn sort_by,
                                models::SortDirection sort_dir) {
    FilterStatement out;
    out.params.push_back(source_id_param(source_id));
    std::vector<std::string> own{"f.source_id = ?"};
    // One equality on parent_path selects the direct children, giving the parameters id, path,
    // then the filter's.
    if (plan == ListingPlan::Indexed) {
        own.emplace_back("f.parent_path = ?");
        add_text(out.params, folder.path);
    } else {
        // The range covers the whole subtree, so the rows include files deeper down, and
        // read_files has to tell them from direct children. The parameters are id, below, past,
        // then the filter's.
        own.emplace_back("f.path >= ?");
        own.emplace_back("f.path < ?");
        add_text(out.params, folder.below());
        add_text(out.params, folder.past());
    }
    append(out.params, filter.params);
    const char* index = plan == ListingPlan::Indexed ? " INDEXED BY idx_files_source_parent_name" : "";
    out.sql = fmt::format("SELECT {} FROM files f{} INNER JOIN sources s ON f.source_id = s.id {} ORDER BY {}",
                          files::INDEXED_FILE_COLUMNS, index, where_all(std::move(own), filter),
                          to_order_by(sort_by, sort_dir, "f"));
    return out;
}

FilterStatement subfolders_statement(SubfolderQuery query, models::SourceId source_id, const ListedFolder& folder,
                                     const FilterConditions& filter) {
    FilterStatement out;
    switch (query) {
    case SubfolderQuery::Narrowed: {
        // These tie the inner query to the current folder row and hold no placeholders, so the
        // range parameters come first and the filter's follow. For "/r/a" the file "/r/a/x/y.txt"
        // matches, and "/r/ab.txt" does not.
        std::vector<std::string> own{"f.source_id = fo.source_id", "f.path >= fo.path || '/'",
                                     "f.path < fo.path || '0'"};
        out.sql = fmt::format("SELECT fo.name FROM folders fo WHERE {} AND EXISTS (SELECT 1 FROM files f "
                              "INNER JOIN sources s ON f.source_id = s.id {})",
                              direct_child_of_range("fo."), where_all(std::move(own), filter));
        add_range_params(out.params, source_id, folder);
        append(out.params, filter.params);
        break;
    }
    case SubfolderQuery::ParentIndex:
        out.sql = "SELECT name FROM folders INDEXED BY idx_folders_source_parent_name "
                  "WHERE source_id = ? AND parent_path = ?";
        out.params.push_back(source_id_param(source_id));
        add_text(out.params, folder.path);
        break;
    case SubfolderQuery::PathRange:
        out.sql = "SELECT name FROM folders WHERE " + direct_child_of_range("");
        add_range_params(out.params, source_id, folder);
        break;
    }
    return out;
}

std::string_view folder_size_sql(ListingPlan plan, bool root) {
    // SUM over no rows is NULL, which COALESCE turns into 0 so that an empty source still reads as
    // an integer.
    if (root) return "SELECT COALESCE(SUM(size), 0), COUNT(*) FROM files WHERE source_id = ?1 AND archive_id IS NULL";
    // The first half takes files directly in the folder, the second those whose parent lies below
    // it. The folder's own path is outside [below, past), so no file counts twice. UNION ALL
    // matters: a plain UNION would merge two files of 100 bytes into one row.
    if (plan == ListingPlan::Indexed)
        return "SELECT COALESCE(SUM(size), 0), COUNT(*) FROM ("
               " SELECT size FROM files INDEXED BY idx_files_source_parent_name"
               " WHERE source_id = ?1 AND archive_id IS NULL AND parent_path = ?2"
               " UNION ALL"
               " SELECT size FROM files INDEXED BY idx_files_source_parent_name"
               " WHERE source_id = ?1 AND archive_id IS NULL AND parent_path >= ?3 AND parent_path < ?4 )";
    return "SELECT COALESCE(SUM(size), 0), COUNT(*) FROM files "
           "WHERE source_id = ?1 AND archive_id IS NULL AND path >= ?2 AND path < ?3";
}

// Fills ?1 onward in order: the id alone for the root, four values for the indexed plan, three for
// path-prefix, where the range takes ?2 and ?3 because no parent path is bound.
std::vector<SqlParam> folder_size_params(ListingPlan plan, models::SourceId source_id, const ListedFolder& folder) {
    std::vector<SqlParam> params{source_id_param(source_id)};
    if (folder.is_root()) return params;
    if (plan == ListingPlan::Indexed) add_text(params, folder.path);
    add_text(params, folder.below());
    add_text(params, folder.past());
    return params;
}

// A filter that is present but empty, such as a blank search text or a tag filter without ids,
// does not count; otherwise the listing would drop subfolders without files although nothing was
// being searched for.
bool narrows_subfolders(const models::scope::FilterCriteria& f) {
    using models::color_label::ColorLabelFilterKind;
    auto filled = [](const std::optional<std::string>& s) { return s && !s->empty(); };
    // Label ids matter only to the Specific kind; a filter of another kind narrows even with an
    // empty id list.
    bool labels = f.color_label_filter && (f.color_label_filter->kind != ColorLabelFilterKind::Specific ||
                                           !f.color_label_filter->label_ids.empty());
    return !f.type_filters.empty() || f.date_range || filled(f.search_text) || filled(f.content_search_query) ||
           (f.tag_filter && !f.tag_filter->tag_ids.empty()) || labels;
}

} // namespace quillmoor::persistence::listings
