#pragma once

// One folder of one source as a pane shows it: direct files and bundles,
// filtered and sorted, and the names of its direct subfolders.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "models/folder_contents.hpp"
#include "models/ids.hpp"
#include "models/scope.hpp"
#include "models/sort.hpp"
#include "persistence/db/database.hpp"
#include "persistence/listings/listing_sql.hpp"
#include "persistence/scopes/filter.hpp"

namespace quillmoor::persistence::listings {

// The (group, generation) a pane's read is registered under; a read without
// both cannot be cancelled.
struct CancelTag {
    std::optional<std::string> group;
    std::optional<std::uint64_t> generation;

    std::optional<std::string_view> group_view() const {
        return group ? std::optional<std::string_view>(*group) : std::nullopt;
    }
};

struct FolderListingRequest {
    models::SourceId source_id = 0;
    std::string folder_path; // as the interface sent it
    models::SortColumn sort_by = models::SortColumn::Name;
    models::SortDirection sort_dir = models::SortDirection::Asc;
    bool show_hidden = false;
    models::scope::FilterCriteria filters; // its source ids and path prefixes are ignored
    CancelTag cancel;
};

// The plan the catalogue supports now, asked on a plain pooled read; a check
// that fails counts as "no index yet".
ListingPlan current_plan(const store::Database& db);

// The sources.type of an id ("local", "cloud", "network"), none for an
// unknown id, or the read's error text.
std::expected<std::optional<std::string>, std::string> source_type(const store::Database& db,
                                                                   models::SourceId source_id);

// Lists one folder. Fails with the source lookup's text, the filter
// builder's "INVALID_QUERY:…", "READ_CANCELLED" or the database error's text;
// nothing is returned of a failed read.
std::expected<models::FolderContents, std::string>
folder_contents_read(const store::Database& db, const FolderListingRequest& request,
                     const scopes::BuildContext& context = scopes::current_build_context());

} // namespace quillmoor::persistence::listings
