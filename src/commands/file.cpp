/*
 * Turns the interface's browsing commands into catalogue reads. A command body takes its arguments
 * and shared state out of the CommandCall with TRY, which ends the body with the error at the
 * first one that fails, then fills a request with defaults and hands it to the listings layer.
 * Flat pages and counts run through cancellable, while folder listings and folder sizes pass the
 * same cancel tag down with their own call. cancel_reads later interrupts reads by that tag's
 * group. The registration at the end puts the reads on the catalogue route and the cancellation on
 * the async one.
 */
#include "commands/file.hpp"

#include "commands/answer.hpp"
#include "commands/command_registry.hpp"
#include "persistence/listings/file_page_positions.hpp"
#include "persistence/listings/file_pages.hpp"
#include "persistence/listings/folder_listing.hpp"

namespace quillmoor::commands::file {

namespace {

namespace listings = persistence::listings;
using persistence::Connection;
using persistence::store::Database;

// Both parts are optional, so a call that sends neither cancelGroup nor cancelGen gets a tag with
// two empty values and is not refused.
std::expected<listings::CancelTag, std::string> cancel_args(const CommandCall& call) {
    return listings::CancelTag{TRY(call.arg<std::optional<std::string>>("cancelGroup")),
                               TRY(call.arg<std::optional<std::uint64_t>>("cancelGen"))};
}

// Runs a read as the pane's cancellable read and words its failure.
template <class F> auto cancellable(const Database& db, const listings::CancelTag& cancel, F&& read)
    -> std::expected<typename std::invoke_result_t<F, Connection&>::value_type, std::string> {
    // The call blocks until the read is over. That is why the tag and the lambdas of the callers,
    // which capture their locals by reference, can be used here without copies.
    auto result = db.with_connection_cancellable(cancel.group_view(), cancel.generation, std::forward<F>(read));
    // An interrupted read comes out as the fixed text "READ_CANCELLED", so the page can tell a
    // superseded read from a real failure.
    if (!result) return std::unexpected(read_err_to_string(result.error()));
    return std::move(*result);
}

CommandOutput get_folder_contents(const CommandCall& call) {
    auto db = TRY(call.state<Database>("db"));
    auto filters = TRY(call.arg<std::optional<models::scope::FilterCriteria>>("filters"));
    // The initializers run from top to bottom, so when several arguments are bad the error is that
    // of the first in this list, sourceId before folderPath.
    listings::FolderListingRequest request{
        .source_id = models::row_id_from_wire(TRY(call.arg<models::UnsignedWireId>("sourceId"))),
        .folder_path = TRY(call.arg<std::string>("folderPath")),
        .sort_by = TRY(call.arg<std::optional<models::SortColumn>>("sortBy")).value_or(models::SortColumn::Name),
        .sort_dir = TRY(call.arg<std::optional<models::SortDirection>>("sortDir")).value_or(models::SortDirection::Asc),
        .show_hidden = TRY(call.arg<std::optional<bool>>("showHidden")).value_or(false),
        .filters = filters.value_or(models::scope::FilterCriteria{}),
        .cancel = TRY(cancel_args(call)),
    };
    // With firstFiles 200, a folder of 5000 files answers its first 200 in the order the listing
    // returned them, and one of 150 files is left as it is. A value of 0 empties the file list,
    // and an absent one leaves it whole. Nothing but the files is cut, and a failed read goes to
    // answer untouched.
    auto first_files = TRY(call.arg<std::optional<std::uint64_t>>("firstFiles"));
    auto contents = listings::folder_contents_read(*db, request);
    // The page's first screen of a large folder: the same listing with only
    // its first files, so the screen is drawn before the whole answer
    // crosses to the page. The folder is read whole either way.
    if (contents && first_files && contents->files.size() > *first_files)
        contents->files.resize(static_cast<std::size_t>(*first_files));
    return answer(std::move(contents));
}

CommandOutput get_files(const CommandCall& call) {
    auto db = TRY(call.state<Database>("db"));
    // limit and offset are required here, while the sort and the hidden flag fall back to the same
    // defaults as the folder listing.
    listings::FilePageRequest request{
        .source_id = models::row_id_from_wire(TRY(call.arg<models::UnsignedWireId>("sourceId"))),
        .limit = TRY(call.arg<std::uint64_t>("limit")),
        .offset = TRY(call.arg<std::uint64_t>("offset")),
        .sort_by = TRY(call.arg<std::optional<models::SortColumn>>("sortBy")).value_or(models::SortColumn::Name),
        .sort_dir = TRY(call.arg<std::optional<models::SortDirection>>("sortDir")).value_or(models::SortDirection::Asc),
        .show_hidden = TRY(call.arg<std::optional<bool>>("showHidden")).value_or(false),
    };
    auto cancel = TRY(cancel_args(call));
    // Taken before the read, so a write that ends during it makes the page's
    // end untrusted for the next one.
    auto mark = db->change_mark();
    return answer(
        cancellable(*db, cancel, [&](Connection& c) { return listings::read_file_page_resuming(c, request, mark); }));
}

CommandOutput get_file_count(const CommandCall& call) {
    auto db = TRY(call.state<Database>("db"));
    auto source_id = models::row_id_from_wire(TRY(call.arg<models::UnsignedWireId>("sourceId")));
    auto show_hidden = TRY(call.arg<std::optional<bool>>("showHidden")).value_or(false);
    auto cancel = TRY(cancel_args(call));
    // Taken before the count for the same reason as in get_files: a write that ends while the rows
    // are being counted must not pass as already seen.
    auto mark = db->change_mark();
    return answer(cancellable(*db, cancel, [&](Connection& c) {
        return listings::read_file_count_keeping_positions(c, source_id, show_hidden, mark);
    }));
}

CommandOutput get_folder_sizes(const CommandCall& call) {
    auto db = TRY(call.state<Database>("db"));
    auto source_id = models::row_id_from_wire(TRY(call.arg<models::UnsignedWireId>("sourceId")));
    auto paths = TRY(call.arg<std::vector<std::string>>("folderPaths"));
    auto cancel = TRY(cancel_args(call));
    // This read takes the database and the tag itself, so it does not go through cancellable,
    // which is for reads that work on a bare connection.
    return answer(listings::folder_sizes_read(*db, source_id, paths, cancel));
}

CommandOutput get_extensions(const CommandCall& call) {
    auto db = TRY(call.state<Database>("db"));
    // No cancel tag is read for this command, so cancel_reads has no group under which to find it.
    return answer(distinct_extensions(*db));
}

// Answers at once; the interrupted reads fail their own commands.
CommandOutput cancel_reads(const CommandCall& call) {
    auto db = TRY(call.state<Database>("db"));
    // The group and the generation are both required here, unlike in the tag of a read.
    auto group = TRY(call.arg<std::string>("group"));
    auto below_gen = TRY(call.arg<std::uint64_t>("belowGen"));
    db->cancel_reads(group, below_gen);
    // Becomes JSON null. The caller learns that the request was taken, not whether a read was
    // running.
    return nullptr;
}

// Every body here reads or writes the catalogue, so it runs on the blocking pool.
void add(CommandRegistry& registry, const char* name, CommandOutput (*body)(const CommandCall&)) {
    registry.add_catalogue(name, body);
}

} // namespace

std::string read_err_to_string(const persistence::DbError& error) { return persistence::read_error_text(error); }

// Builds the same request as get_folder_contents, but from typed values. The defaults stand in
// both places, so a change to one must be made in the other, or the two routes list the same
// folder differently. There is no firstFiles cut on this route.
std::expected<models::FolderContents, std::string>
folder_contents_read(const Database& db, models::SourceId source_id, std::string folder_path,
                     std::optional<models::SortColumn> sort_by, std::optional<models::SortDirection> sort_dir,
                     std::optional<bool> show_hidden, std::optional<models::scope::FilterCriteria> filters,
                     std::optional<std::string> cancel_group, std::optional<std::uint64_t> cancel_gen) {
    listings::FolderListingRequest request{
        .source_id = source_id,
        .folder_path = std::move(folder_path),
        .sort_by = sort_by.value_or(models::SortColumn::Name),
        .sort_dir = sort_dir.value_or(models::SortDirection::Asc),
        .show_hidden = show_hidden.value_or(false),
        .filters = filters ? std::move(*filters) : models::scope::FilterCriteria{},
        .cancel = {std::move(cancel_group), cancel_gen},
    };
    return listings::folder_contents_read(db, request);
}

std::expected<std::vector<std::string>, std::string> distinct_extensions(const Database& db) {
    // Uses the plain connection call. The read cannot be interrupted through a group, so its error
    // is worded by display() and not by read_err_to_string.
    auto extensions = db.with_connection([](Connection& c) { return listings::read_distinct_extensions(c); });
    if (!extensions) return std::unexpected(extensions.error().display());
    return std::move(*extensions);
}

} // namespace quillmoor::commands::file

namespace quillmoor::commands {

void register_file_commands(CommandRegistry& registry) {
    using namespace file;
    // The bodies live in an unnamed namespace inside file, and the using-directive above is what
    // makes them visible here.
    add(registry, "get_folder_contents", get_folder_contents);
    add(registry, "get_files", get_files);
    add(registry, "get_file_count", get_file_count);
    add(registry, "get_folder_sizes", get_folder_sizes);
    add(registry, "get_extensions", get_extensions);
    // Cancelling only flags the reads, and must not queue behind them.
    registry.add_async("cancel_reads",
                       [](CommandCall call) -> asio::awaitable<CommandOutput> { co_return cancel_reads(call); });
}

} // namespace quillmoor::commands
