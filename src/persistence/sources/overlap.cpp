/*
 * Compares a candidate folder with the stored local sources by resolving both through the file
 * system and comparing the resulting texts. Each search loads its sources first and normalises
 * paths only after with_connection has returned. The first match in row order is moved out of the
 * loaded list and handed back.
 */
#include "persistence/sources/overlap.hpp"

#include <filesystem>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "persistence/db/database.hpp"
#include "platform/volume_boundary.hpp"
#include "support/error.hpp"

namespace quillmoor::persistence::sources {

namespace {

// Disconnected sources are included here, unlike in load_local_sources.
DbResult<std::vector<Source>> load_all_local_sources(Connection& conn) {
    auto stmt =
        TRY(conn.prepare(fmt::format("SELECT {} FROM sources WHERE type = 'local'", models::source::SOURCE_COLUMNS)));
    return stmt.collect(source_from_row);
}

DbResult<std::vector<Source>> load_local_sources(Connection& conn) {
    // In SQL, NULL != 'disconnected' is NULL, so without the IS NULL arm a source with no status
    // would be dropped.
    auto stmt = TRY(conn.prepare(fmt::format("SELECT {} FROM sources WHERE type = 'local' AND "
                                             "(sync_status IS NULL OR sync_status != 'disconnected')",
                                             models::source::SOURCE_COLUMNS)));
    return stmt.collect(source_from_row);
}

// `inner` lies strictly below `outer` on the same volume; both end in '/'.
bool strictly_inside(const std::string& inner, const std::string& outer) {
    // The closing '/' keeps the prefix test on whole components: "/a/b/c/" starts with "/a/b/",
    // but "/a/bc/" does not. The size test rules out equal paths.
    return !volume_boundary::volume_separated(inner, outer) && inner.size() > outer.size() && inner.starts_with(outer);
}

} // namespace

// Names are bytes on Linux: nothing is re-encoded, and '\' stays a name character.
std::string normalize_path(std::string_view path) {
    // A path that does not exist cannot be made canonical; this overload reports that in ec
    // instead of throwing.
    std::error_code ec;
    auto canonical = std::filesystem::canonical(std::filesystem::path(path), ec);
    std::string text = ec ? std::string(path) : canonical.native();
    if (!text.ends_with('/')) text += '/';
    return text;
}

MessageResult<std::optional<Source>> find_source_of_same_folder(const store::Database& db, std::string_view path) {
    // An exact text match is answered without resolving any path.
    auto exact = TRY(get_source_by_path(db, path));
    if (exact) return exact;
    auto loaded = db.with_connection(load_all_local_sources);
    if (!loaded) return std::unexpected(loaded.error().display());
    auto wanted = normalize_path(path);
    for (auto& source : *loaded)
        if (normalize_path(source.local()->path) == wanted) return std::optional(std::move(source));
    return std::optional<Source>{};
}

MessageResult<std::optional<Overlap>> find_overlapping_source(const store::Database& db, std::string_view path) {
    auto loaded = db.with_connection(load_local_sources);
    if (!loaded) return std::unexpected(loaded.error().display());
    auto wanted = normalize_path(path);
    for (auto& source : *loaded) {
        auto existing = normalize_path(source.local()->path);
        if (strictly_inside(wanted, existing)) return std::optional(Overlap{std::move(source), false});
        if (strictly_inside(existing, wanted)) return std::optional(Overlap{std::move(source), true});
    }
    return std::optional<Overlap>{};
}

} // namespace quillmoor::persistence::sources
