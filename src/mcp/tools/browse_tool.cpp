// "browse": one level of a source's folder, or an archive's indexed members.

#include <limits>

#include "mcp/tools/catalogue_read.hpp"
#include "mcp/tools/enrich.hpp"
#include "mcp/tools/read_gate.hpp"
#include "mcp/tools/tool_bodies.hpp"
#include "persistence/files/archive_members.hpp"
#include "persistence/listings/folder_listing.hpp"
#include "persistence/sources/sources.hpp"

#include <fmt/format.h>

namespace quillmoor::mcp::tools {

namespace json = support::json;
using models::indexed_file::IndexedFile;
using persistence::Connection;

namespace {

// Listing failures are the listing's message; enrichment failures are internal.
struct BrowseFailure {
    // Picks the reply in browse(): true ends in database_error, false in tool_error with the
    // message as it stands.
    bool internal = false;
    std::string message;
};

using Answer = std::expected<json::Json, BrowseFailure>;

// An id that names no archive, or one never expanded, has no member rows
// and reads as an empty list.
Answer archive_members(const persistence::store::Database& db, std::uint64_t archive_id) {
    // The wire id is unsigned but the query takes a signed 64-bit one. Without this check
    // 9223372036854775808 would be cast to a negative id; instead it gets an empty list with the
    // id echoed unchanged.
    if (archive_id > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return json::Json{{"archiveId", archive_id}, {"members", json::Json::array()}};
    // The query's typed error is turned into text here, so a failed query and a failed pool reach
    // the check below in the same form.
    auto rows = db.with_connection([&](Connection& c) -> std::expected<std::vector<IndexedFile>, std::string> {
        auto read = persistence::files::query_archive_members(c, static_cast<std::int64_t>(archive_id));
        if (!read) return std::unexpected(read.error().display());
        return std::move(*read);
    });
    if (!rows) return std::unexpected(BrowseFailure{false, rows.error()});
    auto members = std::move(*rows);
    // A second, separate with_connection call: nothing here ties the rows and their enrichment to
    // one state of the database. The closure moves `members` out, so it can be run only once.
    auto records = db.with_connection([&](Connection& c) { return enrich_files(c, std::move(members)); });
    if (!records) return std::unexpected(BrowseFailure{true, records.error()});
    return json::Json{{"archiveId", archive_id}, {"members", json::Json(records_json(*records))}};
}

// "/" names the source's root: for a local source that is the folder it was
// added with, since its rows carry absolute paths. Remote rows start at "/".
std::expected<std::string, BrowseFailure> listed_path(const persistence::store::Database& db,
                                                      const map::FolderTarget& folder) {
    // Built up front because two cases share it: an id too large for the signed column type, and
    // an id with no source row.
    auto not_found = BrowseFailure{false, fmt::format("Source not found: id {}", folder.source_id)};
    if (folder.source_id > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return std::unexpected(not_found);
    auto source = persistence::sources::get_source(db, static_cast<std::int64_t>(folder.source_id));
    // Two layers to unwrap in this order: the outer result says whether the read worked, the inner
    // one whether the source exists.
    if (!source) return std::unexpected(BrowseFailure{false, source.error()});
    if (!*source) return std::unexpected(not_found);
    const auto* local = (*source)->local();
    // For a local source added at /data/docs, "/" becomes /data/docs, while /data/docs/a passes
    // through unchanged. A source without a local part keeps "/" as given.
    if (folder.folder_path == "/" && local) return local->path;
    return folder.folder_path;
}

Answer folder_listing(const persistence::store::Database& db, const map::FolderTarget& folder,
                      const map::BrowseInput& input) {
    auto path = listed_path(db, folder);
    if (!path) return std::unexpected(path.error());
    // The same key feeds the listing request and order_folder_files below, so both work to one
    // sort order; name is the default.
    auto key = input.sort_by.value_or(map::SearchSortInput::Name);
    persistence::listings::FolderListingRequest request;
    request.source_id = folder.source_id;
    request.folder_path = std::move(*path);
    request.sort_by = map::sort_column(key);
    request.sort_dir = map::sort_direction(input.sort_dir);
    request.show_hidden = input.include_hidden.value_or(false);
    auto listing = persistence::listings::folder_contents_read(db, request);
    if (!listing) return std::unexpected(BrowseFailure{false, listing.error()});
    // Files and bundles go in as two lists and come back as one ordered list. Only these two
    // members are moved from, so the subfolder lists of `listing` can still be read below.
    auto files = map::order_folder_files(std::move(listing->files), std::move(listing->bundles), key,
                                         input.sort_dir == map::SortDirInput::Desc);
    auto records = db.with_connection([&](Connection& c) { return enrich_files(c, std::move(files)); });
    if (!records) return std::unexpected(BrowseFailure{true, records.error()});
    // Stays null when the listing has no cloud subfolder list and becomes [] when it has an empty
    // one, so a client can tell the two apart.
    json::Json cloud = nullptr;
    if (listing->cloud_subfolders) {
        cloud = json::Json::array();
        for (const auto& sub : *listing->cloud_subfolders)
            cloud.push_back(json::Json{{"name", sub.name}, {"id", sub.id}});
    }
    return json::Json{{"cloudSubfolders", std::move(cloud)},
                      {"files", json::Json(records_json(*records))},
                      {"subfolders", listing->subfolders}};
}

} // namespace

// Checks the target before queuing for a database slot, so a malformed call costs no permit.
// `services` is held by reference across the suspensions and must outlive the coroutine.
asio::awaitable<ToolOutcome> browse(const ToolServices& services, map::BrowseInput input) {
    auto target = input.target();
    if (!target) co_return tool_error(target.error());
    auto waiting = db_slot();
    auto permit = co_await std::move(waiting);
    // The job owns copies of the database handle, target and input, so the blocking pool doesn't
    // reach into this coroutine's frame.
    auto job = [db = services.db, target = *target, input]() -> Answer {
        if (const auto* archive = std::get_if<map::ArchiveTarget>(&target))
            return archive_members(db, archive->archive_id);
        // std::get throws for any other alternative, so a new kind of target needs its own branch
        // before this line.
        return folder_listing(db, std::get<map::FolderTarget>(target), input);
    };
    auto reading = services.runtime->run_blocking(std::move(job));
    auto answer = co_await std::move(reading);
    if (!answer) {
        if (answer.error().internal) co_return database_error(answer.error().message);
        co_return tool_error(answer.error().message);
    }
    co_return json_result(*answer);
}

} // namespace quillmoor::mcp::tools
