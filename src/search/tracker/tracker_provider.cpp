/*
 * Connects content search to Tracker: searches go to the miner's index, and source folders are put
 * on or taken off the miner's list of indexed folders. Each public coroutine packs its arguments
 * into a job for the blocking pool and awaits the result, so the private methods may block. The
 * bus and index connections are made on first use and then shared by later jobs, each behind its
 * own mutex. Folder changes run under a third mutex, because they read, edit and write back both
 * the miner's settings and the stored record of added folders.
 */
#include "search/tracker/tracker_provider.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "search/tracker/index_query.hpp"
#include "search/tracker/miner_folders.hpp"
#include "search/tracker/miner_health.hpp"
#include "search/tracker/sparql_query.hpp"
#include "support/error.hpp"
#include "support/runtime.hpp"

namespace quillmoor::search::tracker {

namespace {

using provider::ContentSearchHit;
using provider::SearchError;
using provider::SearchResult;

// A connection by address needs both flags: one for the client side of authentication, the other
// for the greeting a message bus expects before it routes messages. g_bus_get_sync takes care of
// this for the session bus.
GDBusConnection* connect_bus(const std::optional<std::string>& address, GError** error) {
    if (!address) return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error);
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    return g_dbus_connection_new_for_address_sync(address->c_str(), flags, nullptr, nullptr, error);
}

std::string message_of(GError* error) { return error ? error->message : "unknown error"; }

// Takes the entry off only when no other source's record still needs the same folder.
void take_off_entry(std::vector<std::string>& entries, const FolderBySource& added, const std::string& folder) {
    // The caller must already have erased the record of the source being dropped; otherwise that
    // record would itself count as a need and the entry would stay.
    bool still_needed =
        std::any_of(added.begin(), added.end(), [&](const auto& kept) { return kept.second == folder; });
    if (!still_needed) std::erase(entries, folder);
}

// Sources of this run whose folder lost its cover get it back, and are
// recorded as ours. Shorter roots go first, so a folder that comes back
// covers the registered folders below it.
void cover_registered(std::vector<std::string>& entries, FolderBySource& added,
                      const std::map<std::string, std::string>& registered) {
    std::vector<std::pair<std::string, std::string>> by_length(registered.begin(), registered.end());
    std::stable_sort(by_length.begin(), by_length.end(),
                     [](const auto& a, const auto& b) { return a.second.size() < b.second.size(); });
    for (const auto& [id, root] : by_length) {
        // Checked against the growing list, so with roots "/srv" and "/srv/docs" and neither
        // covered, "/srv" is added first and "/srv/docs" then needs no entry. A folder that is
        // already covered gets no record, so removing its source later leaves the existing entry
        // alone.
        if (covered_by(entries, root)) continue;
        entries.push_back(root);
        added[id] = root;
    }
}

} // namespace

TrackerProvider::TrackerProvider(support::Runtime& runtime, AddedFolders added, MinerEndpoints endpoints)
    : m_runtime(runtime), m_added(std::move(added)), m_endpoints(std::move(endpoints)) {}

// The arguments are taken by value because the coroutine's body runs only once it is awaited, when
// a caller's temporaries may be gone. The job holds `this`, so the provider must outlive it.
asio::awaitable<SearchResult<void>> TrackerProvider::register_source(std::string source_id, std::string root) {
    auto job = [this, source_id = std::move(source_id), root = std::move(root)] { return add_folder(source_id, root); };
    auto running = m_runtime.run_blocking(std::move(job));
    co_return co_await std::move(running);
}

asio::awaitable<SearchResult<void>> TrackerProvider::remove_source(std::string source_id) {
    auto job = [this, source_id = std::move(source_id)] { return take_off_folder(source_id); };
    auto running = m_runtime.run_blocking(std::move(job));
    co_return co_await std::move(running);
}

asio::awaitable<SearchResult<std::vector<ContentSearchHit>>>
TrackerProvider::search(std::string query, provider::SearchOptions options,
                        std::shared_ptr<provider::SearchCancellation> cancel) {
    // The job shares ownership of `cancel`, which keeps the reference given to search_index valid
    // until the job ends.
    auto job = [this, query = std::move(query), options = std::move(options), cancel = std::move(cancel)] {
        return search_index(query, options, *cancel);
    };
    auto running = m_runtime.run_blocking(std::move(job));
    co_return co_await std::move(running);
}

asio::awaitable<SearchResult<provider::ProviderStatus>> TrackerProvider::health_check() {
    auto job = [this]() -> SearchResult<provider::ProviderStatus> {
        auto connection = bus();
        // A bus that cannot be reached is reported as a status, not as an error of the health
        // check.
        if (!connection) return provider::ProviderStatus::unavailable(connection.error().display());
        return miner_health(*connection);
    };
    auto running = m_runtime.run_blocking(std::move(job));
    co_return co_await std::move(running);
}

// The returned pointer is borrowed from m_bus and must not be unreffed. A failed attempt leaves
// m_bus null, so the next call tries again.
SearchResult<GDBusConnection*> TrackerProvider::bus() {
    std::lock_guard lock(m_bus_mutex);
    if (!m_bus) {
        GError* error = nullptr;
        m_bus.reset(connect_bus(m_endpoints.bus_address, &error));
        GErrorPtr owned(error);
        if (!m_bus)
            return std::unexpected(
                SearchError::unavailable(fmt::format("no D-Bus session bus to reach Tracker: {}", message_of(error))));
    }
    return m_bus.get();
}

// The miner is asked first, without starting it: a connection to a miner that
// is not running would have the bus start one with the bus's own settings and
// wait for it far past the search's time limit, holding a blocking thread.
SearchResult<TrackerSparqlConnection*> TrackerProvider::index() {
    auto connection = TRY(bus());
    std::string why_not;
    if (!miner_answers(connection, why_not))
        return std::unexpected(
            SearchError::unavailable(fmt::format("Tracker's files miner is not answering: {}", why_not)));
    // Locked only after the ping, so a slow miner does not hold up others at this mutex. The ping
    // is repeated on every call, even when the connection already exists.
    std::lock_guard lock(m_index_mutex);
    if (!m_index) {
        GError* error = nullptr;
        m_index.reset(tracker_sparql_connection_bus_new(MINER_BUS_NAME, nullptr, connection, &error));
        GErrorPtr owned(error);
        if (!m_index)
            return std::unexpected(SearchError::unavailable(
                fmt::format("Tracker's files miner cannot be reached: {}", message_of(error))));
    }
    return m_index.get();
}

SearchResult<std::vector<ContentSearchHit>> TrackerProvider::search_index(const std::string& query,
                                                                          const provider::SearchOptions& options,
                                                                          provider::SearchCancellation& cancel) {
    auto sparql = build_search_query(query, options);
    // Nothing to look for, no rows wanted or an early cancel gives an empty success without
    // touching the bus.
    if (!sparql || options.max_results == 0 || cancel.cancelled()) return std::vector<ContentSearchHit>{};
    auto* connection = TRY(index());
    // The callback holds its own share of the GCancellable, so a cancel that comes after the
    // search has returned still finds a live object.
    std::shared_ptr<GCancellable> cancellable(g_cancellable_new(), GObjectUnref());
    cancel.on_cancel([cancellable] { g_cancellable_cancel(cancellable.get()); });
    auto urls = TRY(run_index_query(connection, *sparql, cancellable.get()));
    return hits_from_urls(urls, query);
}

SearchResult<void> TrackerProvider::add_folder(const std::string& source_id, const std::string& root) {
    std::lock_guard lock(m_folders_mutex);
    // Noted before anything that can fail, so a later take_off_folder considers this root even if
    // adding it fails here.
    m_registered.insert_or_assign(source_id, root);
    auto added = TRY(m_added.load());
    auto miner = TRY(MinerFolders::open(m_endpoints.settings_keyfile));
    auto before = miner.entries();
    auto entries = before;
    // A record with a different folder means the source has moved: its old entry goes first,
    // unless another record needs it. The folder is copied before the erase, which invalidates
    // `earlier`.
    if (auto earlier = added.find(source_id); earlier != added.end() && earlier->second != root) {
        auto folder = earlier->second;
        added.erase(earlier);
        take_off_entry(entries, added, folder);
    }
    cover_registered(entries, added, {{source_id, root}});
    // The settings are written only when the list changed, and before the record is saved. If the
    // write fails, the early return leaves the stored record without an entry that never reached
    // the miner.
    if (entries != before) TRY(miner.set_entries(entries));
    return m_added.save(added);
}

SearchResult<void> TrackerProvider::take_off_folder(const std::string& source_id) {
    std::lock_guard lock(m_folders_mutex);
    // Erased first, or cover_registered below would put the folder of the leaving source straight
    // back.
    m_registered.erase(source_id);
    auto added = TRY(m_added.load());
    auto ours = added.find(source_id);
    // Without a record this provider added nothing for the source, so the miner's list is left
    // alone.
    if (ours == added.end()) return {};
    auto folder = ours->second;
    added.erase(ours);
    auto miner = TRY(MinerFolders::open(m_endpoints.settings_keyfile));
    auto before = miner.entries();
    auto entries = before;
    take_off_entry(entries, added, folder);
    // Suppose "/srv" was added for one source and another has "/srv/docs", covered by it. Removing
    // the first takes "/srv" off, and this call adds "/srv/docs" and records it for the second.
    cover_registered(entries, added, m_registered);
    if (entries != before) TRY(miner.set_entries(entries));
    return m_added.save(added);
}

} // namespace quillmoor::search::tracker
