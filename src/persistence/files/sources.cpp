/*
 * Answers which source a path or remote item belongs to. Local paths go through resolve_source,
 * which loads the local roots and tests them one by one, first by real location on disk and then
 * by text. Remote roots are recognised from the item id or path alone, and the database is asked
 * only once such a hint exists. The cloud lookups translate between a source id and its account
 * and provider. Only get_cloud_source_info passes a read error on; the other lookups fold it into
 * none.
 */
#include "persistence/files/sources.hpp"

#include <filesystem>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "persistence/db/database.hpp"
#include "persistence/files/log.hpp"
#include "support/error.hpp"

namespace quillmoor::persistence::files {

namespace {

struct LocalRoot {
    std::int64_t id = 0;
    std::string name;
    std::string path;
};

// The real location of a path in comparison form; none when it cannot be
// resolved (it does not exist). Bytes are kept as they are.
std::optional<std::string> canonical_form(std::string_view path) {
    // The error_code overload reports a missing or unreadable path through ec instead of throwing.
    std::error_code ec;
    auto canonical = std::filesystem::canonical(std::filesystem::path(path), ec);
    if (ec) return std::nullopt;
    return normalize_for_compare(canonical.native());
}

// Rows whose columns do not read as (integer, text, text) are skipped.
DbResult<std::vector<LocalRoot>> load_local_roots(Connection& conn) {
    auto stmt = TRY(conn.prepare("SELECT id, name, path FROM sources WHERE type = 'local' AND path IS NOT NULL"));
    std::vector<LocalRoot> roots;
    while (TRY(stmt.step())) {
        auto id = stmt.get<std::int64_t>(0);
        auto name = stmt.get<std::string>(1);
        auto path = stmt.get<std::string>(2);
        if (id && name && path) roots.push_back({*id, std::move(*name), std::move(*path)});
    }
    return roots;
}

// Tests one root in two ways. The real locations see through symbolic links, so a path reached by
// a link still finds its source; the text comparison catches what cannot be resolved, such as a
// file that has just been deleted.
bool root_matches(const LocalRoot& source, MatchMode mode, const std::string& input,
                  const std::optional<std::string>& canonical_input) {
    auto root = normalize_for_compare(source.path);
    if (canonical_input) {
        // An empty comparison form stands for the file-system root, and canonical cannot resolve
        // empty text, so "/" is put in its place. A root that does not resolve, such as an
        // unmounted folder, leaves the decision to the text comparison.
        auto canonical_root = canonical_form(root.empty() ? "/" : root);
        if (canonical_root && matches(mode, *canonical_input, *canonical_root, false)) {
            logger()->debug("resolve_source: MATCH (canonical) source_id={}", source.id);
            return true;
        }
    }
    if (matches(mode, input, root, false)) {
        logger()->debug("resolve_source: MATCH (string) source_id={}", source.id);
        return true;
    }
    return false;
}

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view SPACE = " \t\n\r\f\v";
    auto first = text.find_first_not_of(SPACE);
    // Text of nothing but white space ends here, so below there is always a last character to
    // find. For " root\n" first is 1 and the last match is 4, giving a length of 4.
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(SPACE) - first + 1);
}

// The two ways a remote root can be named; either one is enough. They are kept apart for the log
// line.
struct RootHint {
    bool by_id = false;
    bool by_path = false;
};

RootHint remote_root_hint(std::int64_t source_id, std::optional<std::string_view> remote_item_id,
                          std::string_view path) {
    RootHint hint;
    // An absent id says nothing, whereas an id that is present but blank names the root.
    if (remote_item_id) {
        auto id = trimmed(*remote_item_id);
        hint.by_id = id.empty() || id == "/" || id == "root";
    }
    auto form = normalize_for_compare(path);
    // Compared as a whole, not as a prefix: for source 7, "/cloud-source/7/a" does not name the
    // root.
    hint.by_path = form.empty() || form == fmt::format("/cloud-source/{}", source_id);
    return hint;
}

} // namespace

std::optional<SourceMatch> resolve_source(const store::Database& db, std::string_view path, MatchMode mode) {
    auto input = normalize_for_compare(path);
    // Resolved once here and reused for each root; none when the path does not exist.
    auto canonical_input = canonical_form(input.empty() ? "/" : input);
    logger()->debug("resolve_source({}): resolving path: {}", debug_name(mode), input);
    // The roots are copied out first, so the disk lookups in root_matches run after the database
    // callback has returned.
    auto roots = db.with_connection(load_local_roots);
    if (!roots) return std::nullopt;
    logger()->debug("resolve_source: found {} local sources", roots->size());
    // The first match ends the search: where one root lies inside another, the one loaded earlier
    // wins, even if the other is the closer fit.
    for (const auto& source : *roots)
        if (root_matches(source, mode, input, canonical_input)) return SourceMatch{source.name, "local", source.id};
    logger()->debug("resolve_source: no matching source found");
    return std::nullopt;
}

std::optional<std::int64_t> find_source_for_path(const store::Database& db, std::string_view path) {
    auto match = resolve_source(db, path, MatchMode::Within);
    if (!match) return std::nullopt;
    return match->source_id;
}

std::optional<SourceMatch> remote_source_rooted_at(const store::Database& db, std::int64_t source_id,
                                                   std::optional<std::string_view> remote_item_id,
                                                   std::string_view path) {
    auto hint = remote_root_hint(source_id, remote_item_id, path);
    if (!hint.by_id && !hint.by_path) return std::nullopt;
    auto row = db.with_connection([&](Connection& conn) -> DbResult<std::optional<SourceMatch>> {
        // The type filter matters even after a hint: the id of a local source gives no row here,
        // and so no match.
        auto stmt = TRY(conn.prepare("SELECT name, type FROM sources WHERE id = ?1 AND type IN ('cloud', 'network')"));
        TRY(stmt.bind_all(source_id));
        if (!TRY(stmt.step())) return std::optional<SourceMatch>{};
        return std::optional(SourceMatch{TRY(stmt.get<std::string>(0)), TRY(stmt.get<std::string>(1)), source_id});
    });
    if (!row || !*row) return std::nullopt;
    logger()->debug("remote_source_rooted_at: MATCH source_id={} (by_id={}, by_path={})", source_id, hint.by_id,
                    hint.by_path);
    return **row;
}

std::expected<std::optional<std::pair<std::string, models::source::CloudProvider>>, std::string>
get_cloud_source_info(const store::Database& db, std::int64_t source_id) {
    using Info = std::pair<std::string, models::source::CloudProvider>;
    auto info = db.with_connection([&](Connection& conn) -> DbResult<std::optional<Info>> {
        auto stmt = TRY(conn.prepare("SELECT account_id, provider FROM sources WHERE id = ?1 AND type = 'cloud'"));
        TRY(stmt.bind_all(source_id));
        if (!TRY(stmt.step())) return std::optional<Info>{};
        auto account_id = TRY(stmt.get<std::string>(0));
        // A provider text that is not recognised is read as OneDrive, so the caller still gets an
        // account and a provider.
        auto provider = models::source::cloud_provider_from_str(TRY(stmt.get<std::string>(1)))
                            .value_or(models::source::CloudProvider::OneDrive);
        return std::optional(Info{std::move(account_id), provider});
    });
    if (!info) return std::unexpected(fmt::format("Failed to get cloud source info: {}", info.error().display()));
    return std::move(*info);
}

std::optional<std::int64_t> get_source_id_for_cloud_account(const store::Database& db, std::string_view account_id,
                                                            models::source::CloudProvider provider) {
    auto id = db.with_connection([&](Connection& conn) {
        return conn.query_optional<std::int64_t>(
            "SELECT id FROM sources WHERE type = 'cloud' AND account_id = ?1 AND provider = ?2", account_id,
            models::source::to_str(provider));
    });
    if (!id) return std::nullopt;
    return *id;
}

} // namespace quillmoor::persistence::files
