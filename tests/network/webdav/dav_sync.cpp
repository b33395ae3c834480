/*
 * Drives the WebDAV connector through a sync into a temporary catalogue, and renders the catalogue
 * and a disk folder as sets of lines that can be compared. sync_once writes each batch from
 * enumerate as it comes and gathers the ids and folders it has seen. Only after the last batch
 * does it handle the retained entries, remove what was not seen and let the connector finalize.
 * The order matters: removal based on half-filled sets would delete rows of files that still
 * exist.
 */
#include "network/webdav/dav_sync.hpp"

#include <unordered_set>

#include "cloud/sync/change_batch.hpp"
#include "cloud/sync/folder_diff.hpp"
#include "helpers/recording_emitter.hpp"
#include "models/change_item.hpp"
#include "network/sync/sync_support.hpp"
#include "network/transport/build_client.hpp"
#include "persistence/db/database.hpp"
#include "persistence/folders/file_deletions.hpp"
#include "support/error.hpp"

namespace quillmoor::testing::dav {

using network::types::NetworkError;

// The row for source 1 goes in first, because the syncs write their folders and files under that
// id. A failed insert throws, so no test runs on a half-made harness.
Harness::Harness() {
    auto made = catalogue.db().with_connection_mut([](persistence::Connection& c) {
        return c.execute_batch("INSERT INTO sources (id, type, name, provider, account_id, created_at, "
                               "connector_config) VALUES (1, 'network', 'Share', 'webdav', 'share', 0, '{}')");
    });
    if (!made) throw std::runtime_error(made.error().display());
    // Hands out the same key at each call, so fingerprints from different runs can be compared.
    auto fixed_key = []() -> std::expected<persistence::webdav::FingerprintKey, std::string> {
        return persistence::webdav::FingerprintKey{1, 2};
    };
    // The first client refuses self-signed certificates and the second accepts them.
    connector = std::make_shared<network::webdav::WebDavConnector>(
        catalogue.db(), network::transport::build_client(false), network::transport::build_client(true),
        runtime.blocking_pool().get_executor(), fixed_key);
}

// The password travels in `secrets`, apart from the plain settings in `config`.
network::connector::ConnectionContext Harness::context(const std::string& server_url, bool trust) const {
    network::connector::ConnectionContext ctx;
    ctx.source_id = SOURCE_ID;
    ctx.config = {
        {"server_url", server_url}, {"username", USER}, {"allow_insecure", true}, {"allow_untrusted_cert", trust}};
    ctx.secrets = {{"password", PASSWORD}};
    return ctx;
}

network::types::Result<SyncRun> sync_once(Harness& h, const network::connector::ConnectionContext& ctx,
                                          std::optional<std::size_t> max_calls) {
    SyncRun run;
    RecordingEmitter emitter;
    cloud::sync::SyncCounters counters;
    std::unordered_set<std::string> seen_ids, seen_folders;
    std::optional<std::string> cursor;
    auto& db = h.catalogue.db();
    for (;;) {
        // Tested before each call, so a limit of 2 writes two batches and returns before a third.
        // If the second batch is already the last, the loop ends by has_more and the run is
        // reconciled as usual.
        if (max_calls && run.calls == *max_calls) return run;
        // The cursor is empty on the first call and afterwards the one from the batch before.
        auto batch = support::block_on(h.runtime, h.connector->enumerate(ctx, cursor));
        if (!batch) return std::unexpected(batch.error());
        ++run.calls;
        run.changes += batch->changes.size();
        run.retained.insert(run.retained.end(), batch->retained.begin(), batch->retained.end());
        // The same two sets go into each call, so at the end they cover the whole run and not just
        // its last batch.
        auto written = cloud::sync::apply_change_batch(db, emitter, Harness::SOURCE_ID, batch->changes, nullptr,
                                                       counters, {&seen_ids, &seen_folders});
        if (!written) return std::unexpected(NetworkError::other(written.error().display()));
        if (!batch->has_more) break;
        cursor = batch->cursor;
    }
    // Must come before the removals: it gets the seen sets by pointer, so that retained entries
    // can be counted as seen.
    auto retained =
        network::sync::retain_indexed_entries(db, Harness::SOURCE_ID, run.retained, &seen_ids, &seen_folders);
    if (!retained) return std::unexpected(NetworkError::other(retained.error()));
    if (auto diff = cloud::sync::apply_cloud_folder_diff(db, Harness::SOURCE_ID, seen_folders); !diff)
        return std::unexpected(NetworkError::other(diff.error()));
    // Deletes the source's files whose remote id is not in seen_ids, which is why an interrupted
    // run returns before this point.
    if (auto stale = persistence::folders::delete_files_not_in_remote_ids(db, Harness::SOURCE_ID, seen_ids); !stale)
        return std::unexpected(NetworkError::other(stale.error().display()));
    // Comes last, since each earlier failure returns first and so leaves the connector's state
    // uncommitted.
    auto committed = support::block_on(h.runtime, h.connector->finalize_sync(ctx));
    if (!committed) return std::unexpected(committed.error());
    return run;
}

// TRY leaves the lambda with the database error, which is then thrown. The set sorts the lines, so
// the order of the rows does not matter.
std::set<std::string> catalogue_tree(Harness& h) {
    auto rows = h.catalogue.db().with_connection(
        [](persistence::Connection& c) -> persistence::DbResult<std::set<std::string>> {
            std::set<std::string> lines;
            auto folders = TRY(c.prepare("SELECT path FROM folders WHERE source_id = 1"));
            while (TRY(folders.step())) lines.insert("D " + TRY(folders.get<std::string>(0)));
            auto files = TRY(c.prepare("SELECT path, size FROM files WHERE source_id = 1"));
            while (TRY(files.step()))
                lines.insert("F " + TRY(files.get<std::string>(0)) + " " +
                             std::to_string(TRY(files.get<std::int64_t>(1))));
            return lines;
        });
    if (!rows) throw std::runtime_error(rows.error().display());
    return *rows;
}

std::set<std::string> disk_tree(const std::filesystem::path& share) {
    std::set<std::string> lines;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(share)) {
        // The leading slash matches the catalogue's paths: share/a/x becomes "/a/x". The iterator
        // does not visit the share folder itself, so the root gets no line.
        std::string rel = "/" + std::filesystem::relative(entry.path(), share).string();
        if (entry.is_directory())
            lines.insert("D " + rel);
        else
            lines.insert("F " + rel + " " + std::to_string(entry.file_size()));
    }
    return lines;
}

} // namespace quillmoor::testing::dav
