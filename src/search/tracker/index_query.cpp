/*
 * Runs a prepared SPARQL query against the index and turns the file URLs it yields into search
 * hits. run_index_query talks to the index and returns plain strings; hits_from_urls then works
 * from those strings and the file system alone. A failure in the first step ends the search with
 * an error, while a URL that cannot become a usable local path in the second is skipped.
 */
#include "search/tracker/index_query.hpp"

#include <fcntl.h>

#include <optional>

#include <fmt/format.h>

#include "platform/sys.hpp"
#include "search/tracker/gobject_ref.hpp"
#include "support/utf8.hpp"

namespace quillmoor::search::tracker {

namespace {

using provider::SearchError;

SearchError query_failed(GError* error) {
    return SearchError::failed(fmt::format("Tracker query failed: {}", error ? error->message : "unknown error"));
}

std::optional<std::string> local_path(const std::string& url) {
    gchar* path = g_filename_from_uri(url.c_str(), nullptr, nullptr);
    if (!path) return std::nullopt;
    // Copied and freed before the UTF-8 check, so both exits below leave nothing of GLib's to
    // release.
    std::string text(path);
    g_free(path);
    if (!support::utf8::is_valid_utf8(text)) return std::nullopt;
    return text;
}

provider::ContentSearchHit hit_at(std::string path, std::string_view query) {
    provider::ContentSearchHit hit;
    hit.match_type = provider::determine_match_type(path, query);
    if (auto meta = platform::sys::stat_at(AT_FDCWD, path.c_str(), platform::sys::Follow::Links)) {
        // Times before 1970 are negative and are stored as 0, so an mtime of -5 becomes 0.
        hit.modified_at = meta->st_mtim.tv_sec > 0 ? meta->st_mtim.tv_sec : 0;
        hit.size = meta->st_size > 0 ? static_cast<std::uint64_t>(meta->st_size) : 0;
    }
    hit.path = std::move(path);
    return hit;
}

} // namespace

provider::SearchResult<std::vector<std::string>> run_index_query(TrackerSparqlConnection* index,
                                                                 const SparqlQuery& query, GCancellable* cancellable) {
    GError* error = nullptr;
    GRef<TrackerSparqlStatement> statement(
        tracker_sparql_connection_query_statement(index, query.text.c_str(), cancellable, &error));
    // GLib wants `error` to be null on entry to the next call, which it still is once the
    // statement was made. On failure this owner frees it after query_failed has copied the
    // message.
    GErrorPtr statement_error(error);
    if (!statement) return std::unexpected(query_failed(error));
    for (const auto& [name, value] : query.bindings)
        tracker_sparql_statement_bind_string(statement.get(), name.c_str(), value.c_str());

    GRef<TrackerSparqlCursor> cursor(tracker_sparql_statement_execute(statement.get(), cancellable, &error));
    GErrorPtr execute_error(error);
    if (!cursor) return std::unexpected(query_failed(error));

    std::vector<std::string> urls;
    // The loop ends after the last row and on a failure alike. Only `error` tells the two apart,
    // and when it is set the rows read so far are dropped.
    while (tracker_sparql_cursor_next(cursor.get(), cancellable, &error)) {
        if (const gchar* url = tracker_sparql_cursor_get_string(cursor.get(), 0, nullptr)) urls.emplace_back(url);
    }
    GErrorPtr read_error(error);
    tracker_sparql_cursor_close(cursor.get());
    if (error) return std::unexpected(query_failed(error));
    return urls;
}

std::vector<provider::ContentSearchHit> hits_from_urls(const std::vector<std::string>& urls, std::string_view query) {
    std::vector<provider::ContentSearchHit> hits;
    hits.reserve(urls.size());
    for (const auto& url : urls)
        if (auto path = local_path(url)) hits.push_back(hit_at(std::move(*path), query));
    return hits;
}

} // namespace quillmoor::search::tracker
