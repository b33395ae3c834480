/*
 * Runs one folder listing in two stages. The source's type, the plan and the filter conditions are
 * settled first; then a single cancellable read on one connection fetches the files and after them
 * the subfolder names. Both steps of that read put names into one shared set, because under the
 * path-prefix plan file rows can reveal a subfolder as well as the folders table. Ordering and the
 * removal of hidden names wait until the set is complete.
 */
#include "persistence/listings/folder_listing.hpp"

#include <limits>
#include <set>

#include <sqlite3.h>

#include "persistence/db/read_steps.hpp"
#include "persistence/files/row.hpp"
#include "persistence/listings/subfolder_names.hpp"
#include "persistence/schema/schema.hpp"
#include "persistence/sources/sources.hpp"
#include "support/error.hpp"

namespace quillmoor::persistence::listings {

namespace {

using models::FolderContents;
using scopes::FilterConditions;
using NameSet = std::set<std::string, std::less<>>;

// What one listing read needs besides its connection.
struct ListingRead {
    ListingPlan plan;
    // Borrowed, like the two references below, from the arguments and locals of
    // folder_contents_read, so a ListingRead must not outlive that call.
    const FolderListingRequest& request;
    const ListedFolder& folder;
    const FilterConditions& filter;
    bool narrowing;
};

// Column 4 has to stay the path in files::INDEXED_FILE_COLUMNS. The view points into SQLite's own
// row memory and ends with the next step or reset, so whatever is kept must be copied. The text is
// fetched before its byte count so that the count belongs to the UTF-8 form; a NULL path reads as
// empty.
std::string_view path_column(const Statement& row) {
    const auto* text = sqlite3_column_text(row.raw(), 4);
    return text ? std::string_view(reinterpret_cast<const char*>(text),
                                   static_cast<std::size_t>(sqlite3_column_bytes(row.raw(), 4)))
                : std::string_view();
}

// Rows below a direct child only name a subfolder (path-prefix plan); the
// path is looked at before the row is mapped, since most rows are such.
DbResult<void> read_files(Connection& conn, const ListingRead& read, FolderContents& out, NameSet& names) {
    auto statement = files_statement(read.plan, read.request.source_id, read.folder, read.filter, read.request.sort_by,
                                     read.request.sort_dir);
    auto stmt = TRY(prepare_read_step(conn, statement.sql));
    TRY(stmt.bind_values(statement.params));
    auto below = read.folder.below();
    while (TRY(stmt.step())) {
        if (read.plan == ListingPlan::PathPrefix) {
            // With the folder "/r/Docs", the row "/r/Docs/a/b.txt" yields "a" and is not listed as
            // a file, while "/r/Docs/b.txt" yields nothing and goes on to be mapped.
            if (auto sub = subfolder_of_path(path_column(stmt), below)) {
                // The set's transparent comparison looks up the view directly, so a string is
                // allocated only for the first row of each subfolder.
                if (!names.contains(*sub)) names.emplace(*sub);
                continue;
            }
        }
        auto file = TRY(files::indexed_file_from_row(stmt));
        (file.is_bundle ? out.bundles : out.files).push_back(std::move(file));
    }
    return {};
}

// The path-prefix plan reads the folders table only without a narrowing
// filter; with one, the subfolders are those that hold a matching file.
std::optional<SubfolderQuery> subfolder_query(Connection& conn, const ListingRead& read) {
    // Without narrowing the folders table must be read too, since a folder holding no files has no
    // file row to name it. With narrowing, read_files has already gathered the names from rows
    // that passed the filter.
    if (read.plan == ListingPlan::PathPrefix)
        return read.narrowing ? std::nullopt : std::optional(SubfolderQuery::PathRange);
    // The indexed plan fetches direct children only, so its file rows say nothing about matches
    // deeper down and a separate query has to find them.
    if (read.narrowing) return SubfolderQuery::Narrowed;
    // The folders index is checked apart from the files index that chose the plan. INDEXED BY
    // makes a statement fail to prepare when its index is absent, so the range query stands in
    // until it exists.
    return has_folders_source_parent_name_index(conn) ? SubfolderQuery::ParentIndex : SubfolderQuery::PathRange;
}

DbResult<void> read_folder_names(Connection& conn, const ListingRead& read, NameSet& names) {
    auto query = subfolder_query(conn, read);
    if (!query) return {};
    auto statement = subfolders_statement(*query, read.request.source_id, read.folder, read.filter);
    auto stmt = TRY(prepare_read_step(conn, statement.sql));
    TRY(stmt.bind_values(statement.params));
    while (TRY(stmt.step())) names.insert(TRY(stmt.get<std::string>(0)));
    return {};
}

// Expects names already ordered and stripped of hidden ones, so both lists of the result match
// entry by entry. Paths are the source's own: "inbox" in the folder "/a" becomes "/a/inbox",
// without the "/cloud-source/{id}" part.
std::vector<models::CloudSubfolder> cloud_subfolders(const ListedFolder& folder,
                                                     const std::vector<std::string>& names) {
    std::vector<models::CloudSubfolder> out;
    out.reserve(names.size());
    for (const auto& name : names) out.push_back({name, folder.below() + name});
    return out;
}

DbResult<FolderContents> read_listing(Connection& conn, const ListingRead& read) {
    FolderContents out;
    NameSet names;
    TRY(read_files(conn, read, out, names));
    TRY(read_folder_names(conn, read, names));
    out.subfolders = ordered_subfolder_names({names.begin(), names.end()}, read.request.show_hidden);
    if (read.folder.remote) out.cloud_subfolders = cloud_subfolders(read.folder, out.subfolders);
    return out;
}

std::expected<FilterConditions, std::string> listing_filter(const FolderListingRequest& request,
                                                            const scopes::BuildContext& context) {
    // A copy, because the request is const. Source and folder are dropped here since the listing
    // statements bind them as conditions of their own.
    auto filters = request.filters;
    filters.source_ids.clear();
    filters.path_prefixes.clear();
    return scopes::build_where_conditions(filters, request.show_hidden, context);
}

} // namespace

// Path-prefix is the fallback both for a failed check and for a missing index, because its file
// statement names no index and so prepares in either case.
ListingPlan current_plan(const store::Database& db) {
    auto has_index =
        db.with_connection([](Connection& c) -> DbResult<bool> { return has_files_source_parent_name_index(c); });
    return has_index && *has_index ? ListingPlan::Indexed : ListingPlan::PathPrefix;
}

std::expected<std::optional<std::string>, std::string> source_type(const store::Database& db,
                                                                   models::SourceId source_id) {
    auto source = TRY(sources::get_source(db, source_id));
    if (!source) return std::nullopt;
    return std::string(source->type());
}

std::expected<FolderContents, std::string> folder_contents_read(const store::Database& db,
                                                                const FolderListingRequest& request,
                                                                const scopes::BuildContext& context) {
    auto type = TRY(source_type(db, request.source_id));
    // The folder is resolved with the source's type, since only a remote source has its
    // "/cloud-source/{id}" prefix removed.
    auto folder = listed_folder(request.folder_path, type);
    auto plan = current_plan(db);
    auto filter = TRY(listing_filter(request, context));
    ListingRead read{plan, request, folder, filter, narrows_subfolders(request.filters)};
    auto listed = db.with_connection_cancellable(request.cancel.group_view(), request.cancel.generation,
                                                 [&](Connection& c) { return read_listing(c, read); });
    if (!listed) return std::unexpected(read_error_text(listed.error()));
    return std::move(*listed);
}

} // namespace quillmoor::persistence::listings
