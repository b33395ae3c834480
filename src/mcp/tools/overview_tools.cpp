// "index_overview" and "list_facets": what the catalogue holds, and the
// vocabulary the search filters take.

#include <vector>

#include "mcp/tools/catalogue_read.hpp"
#include "mcp/tools/read_gate.hpp"
#include "mcp/tools/tool_bodies.hpp"
#include "persistence/labels/color_labels.hpp"
#include "persistence/listings/file_pages.hpp"
#include "persistence/scopes/filtered_reads.hpp"
#include "persistence/scopes/store.hpp"
#include "persistence/sources/sources.hpp"
#include "persistence/tags/tags.hpp"

namespace quillmoor::mcp::tools {

namespace json = support::json;
using persistence::Connection;

namespace {

// A source's files as the sidebar and the filter bar count them (no archive
// members, no hidden files), and its archive members apart.
struct SourceCounts {
    std::uint64_t files = 0;
    std::uint64_t archive_members = 0;
};

// Carries the results by value from the blocking pool to the coroutine, so building the JSON needs
// no connection.
struct Overview {
    std::uint64_t total_files = 0;
    std::vector<models::source::Source> sources;
    std::vector<SourceCounts> counts; // one per source, in the same order
    std::vector<models::scope::Scope> scopes;
};

struct Facets {
    std::vector<models::tag::TagWithCount> tags;
    std::vector<models::color_label::ColorLabelWithCount> labels;
    std::vector<std::string> extensions;
};

template <class T> json::OrderedJson json_list(const std::vector<T>& items) {
    auto list = json::OrderedJson::array();
    for (const auto& item : items) {
        // Scopes are written by their own to_json function, other types by conversion to
        // OrderedJson. The choice is made at compile time, so the conversion isn't instantiated
        // for scopes.
        if constexpr (std::is_same_v<T, models::scope::Scope>)
            list.push_back(models::scope::to_json(item));
        else
            list.push_back(json::OrderedJson(item));
    }
    return list;
}

// Runs two count reads per source, so five sources cost ten. The first failure discards the counts
// gathered so far; on success the result pairs with sources by index, which index_overview relies
// on.
std::expected<std::vector<SourceCounts>, std::string>
count_sources(Connection& c, const std::vector<models::source::Source>& sources) {
    std::vector<SourceCounts> counts;
    counts.reserve(sources.size());
    for (const auto& source : sources) {
        auto files = persistence::listings::read_file_count(c, source.id, false);
        if (!files) return std::unexpected(files.error().display());
        auto members = persistence::listings::read_archive_member_count(c, source.id);
        if (!members) return std::unexpected(members.error().display());
        counts.push_back({*files, *members});
    }
    return counts;
}

// The source's own count holds every row, archive members included; the
// assistant is told the count the window shows, and the members under a key
// of their own right after it.
json::OrderedJson source_json(const models::source::Source& source, const SourceCounts& counts) {
    json::OrderedJson stored(source);
    auto out = json::OrderedJson::object();
    // Rebuilds the object key by key because ordered JSON keeps insertion order. Stored keys name,
    // fileCount 120, type with counts 100 and 20 become name, fileCount 100, archiveMemberCount
    // 20, type. Without a stored fileCount neither count would be written.
    for (auto& [key, value] : stored.items()) {
        if (key != "fileCount") {
            // Moving is fine here, as stored is a local object that is not read again.
            out[key] = std::move(value);
            continue;
        }
        out["fileCount"] = counts.files;
        out["archiveMemberCount"] = counts.archive_members;
    }
    return out;
}

} // namespace

// Gathers the total, sources, counts and scopes in a single pooled job under one permit, then
// builds the answer from the copies. If one read fails, the whole call does; there is no partial
// overview.
asio::awaitable<ToolOutcome> index_overview(const ToolServices& services) {
    // Built from empty criteria before a slot is requested, so a failure here costs no wait and no
    // read. It is answered as a protocol error, unlike the failed reads below.
    auto count = persistence::scopes::build_count_query(models::scope::FilterCriteria{}, false);
    if (!count) co_return protocol_error(INTERNAL_ERROR, "count query failed: " + count.error());
    auto waiting = db_slot();
    auto permit = co_await std::move(waiting);
    // The statement is copied into the closure, which runs on a thread of the blocking pool.
    auto reading =
        read_catalogue(services, [statement = *count](Connection& c) -> std::expected<Overview, std::string> {
            Overview o;
            // total_files comes from this query of its own, not from adding up the per-source
            // counts.
            auto total = persistence::scopes::read_filtered_count(c, statement);
            if (!total) return std::unexpected(total.error().display());
            auto sources = persistence::sources::list_sources(c);
            if (!sources) return std::unexpected(sources.error().display());
            auto counts = count_sources(c, *sources);
            if (!counts) return std::unexpected(counts.error());
            auto scopes = persistence::scopes::load_all_scopes(c);
            if (!scopes) return std::unexpected(scopes.error().display());
            return Overview{*total, std::move(*sources), std::move(*counts), std::move(*scopes)};
        });
    auto overview = co_await std::move(reading);
    if (!overview) co_return database_error(overview.error());
    json::OrderedJson j;
    j["total_files"] = overview->total_files;
    j["total_sources"] = overview->sources.size();
    j["total_scopes"] = overview->scopes.size();
    j["app_version"] = services.version;
    auto sources = json::OrderedJson::array();
    // One index serves both vectors, which holds because count_sources adds one entry per source
    // in order.
    for (std::size_t i = 0; i < overview->sources.size(); ++i)
        sources.push_back(source_json(overview->sources[i], overview->counts[i]));
    j["sources"] = std::move(sources);
    j["scopes"] = json_list(overview->scopes);
    co_return json_result(j);
}

// Reads three vocabularies on one connection under one permit. An empty catalogue list becomes an
// empty JSON array, while a failed read fails the whole call.
asio::awaitable<ToolOutcome> list_facets(const ToolServices& services) {
    auto waiting = db_slot();
    auto permit = co_await std::move(waiting);
    auto reading = read_catalogue(services, [](Connection& c) -> std::expected<Facets, std::string> {
        auto tags = persistence::tags::get_tags_with_counts(c);
        if (!tags) return std::unexpected(tags.error().display());
        auto labels = persistence::color_labels::get_color_labels_with_counts(c);
        // This store's error is passed on directly as text, whereas the tag and extension errors
        // go through display() first.
        if (!labels) return std::unexpected(labels.error());
        auto extensions = persistence::listings::read_distinct_extensions(c);
        if (!extensions) return std::unexpected(extensions.error().display());
        return Facets{std::move(*tags), std::move(*labels), std::move(*extensions)};
    });
    auto facets = co_await std::move(reading);
    if (!facets) co_return database_error(facets.error());
    json::OrderedJson j;
    j["tags"] = json_list(facets->tags);
    j["labels"] = json_list(facets->labels);
    // A list of strings converts to a JSON array directly, so it needs no json_list.
    j["extensions"] = facets->extensions;
    co_return json_result(j);
}

} // namespace quillmoor::mcp::tools
