// A share's first synchronisation as adding it runs one, beside what it is
// made of, in the same run: a 20,000-file WebDAV share on Apache.
//
//   listing_s      the connector's enumeration alone
//   raw_insert_s   the listed files inserted straight through SQLite (one
//                  prepared statement, 1,000-row transactions, the
//                  catalogue's indexes in place)
//   first_sync_s   the source stored as "syncing", then its run to the end,
//                  with a sink that makes every event's page script as the
//                  window's emitter does
//   rewalk_s       the same run again from no cursor (a full resync)
//
// Goals: first_vs_parts = first_sync_s / (listing_s + raw_insert_s) ≤ 1.3,
// first_vs_rewalk ≤ 2. "events" counts what the sink was handed, by name.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "helpers/catalogue.hpp"
#include "network/sync/perform_sync.hpp"
#include "network/webdav/connector.hpp"
#include "network/webdav/dav_peers.hpp"
#include "persistence/sources/sources.hpp"
#include "persistence/sources/write.hpp"
#include "raw_catalogue_load.hpp"
#include "support/runtime.hpp"

namespace {

namespace qm = quillmoor;
using Clock = std::chrono::steady_clock;

constexpr int FILES = 20000;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// What the window's emitter does with an event before the main loop takes
// it: the page script is made (shell/webview_emitter.cpp). Counted by name.
class ScriptSink final : public qm::events::EventEmitter {
public:
    std::expected<void, std::string> emit(std::string_view name, const nlohmann::ordered_json& payload) override {
        auto script = "window.__quillmoor && window.__quillmoor.__dispatch(" +
                      nlohmann::ordered_json(std::string(name)).dump() + ", " +
                      payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + ");";
        std::lock_guard lock(m_mutex);
        ++m_counts[std::string(name)];
        m_bytes += script.size();
        return {};
    }
    std::map<std::string, int> counts() const {
        std::lock_guard lock(m_mutex);
        return m_counts;
    }

private:
    mutable std::mutex m_mutex;
    std::map<std::string, int> m_counts;
    std::size_t m_bytes = 0;
};

struct Share {
    qm::testing::dav::ShareDir dir;
    std::unique_ptr<qm::testing::dav::ApachePeer> apache;
    qm::network::connector::ConnectionContext ctx;

    Share() {
        for (int i = 0; i < FILES; ++i)
            qm::testing::dav::write_file(dir.share(), fmt::format("d{:02}/s{:02}/f{:05}.txt", i % 40, i % 25, i), "x");
        dir.grant();
        apache = std::make_unique<qm::testing::dav::ApachePeer>(dir);
        ctx.config = {
            {"server_url", apache->http_url()}, {"username", qm::testing::dav::USER}, {"allow_insecure", true}};
        ctx.secrets = {{"password", qm::testing::dav::PASSWORD}};
    }
};

// The listing alone; its files become the rows of the raw reference.
double list_alone(qm::support::Runtime& runtime, qm::network::connector::NetworkConnector& connector,
                  const qm::network::connector::ConnectionContext& ctx, std::vector<qm::bench::RawRow>& rows) {
    rows.clear();
    auto start = Clock::now();
    std::optional<std::string> cursor;
    bool more = true;
    while (more) {
        auto batch = qm::support::block_on(runtime, connector.enumerate(ctx, cursor));
        if (!batch) throw std::runtime_error(batch.error().display());
        for (const auto& item : batch->changes) {
            if (item.is_folder) continue;
            auto slash = item.path.rfind('/');
            auto dot = item.name.rfind('.');
            rows.push_back({item.name, dot == std::string::npos ? "" : item.name.substr(dot + 1), item.path,
                            slash == 0 ? "/" : item.path.substr(0, slash)});
        }
        cursor = batch->cursor;
        more = batch->has_more;
    }
    return seconds_since(start);
}

double raw_insert(const std::vector<qm::bench::RawRow>& rows) {
    qm::testing::TempCatalogue cat;
    auto source = qm::persistence::sources::insert_local_source(cat.db(), "raw", "/raw", {});
    if (!source) throw std::runtime_error("could not add the raw source");
    auto start = Clock::now();
    qm::bench::raw_load(cat.db(), source->id, rows);
    return seconds_since(start);
}

// One run from the "syncing" status that adding a share or a resync stores.
double sync_run(qm::network::sync::SyncEnvironment& env, const qm::models::source::Source& source,
                std::shared_ptr<qm::network::connector::NetworkConnector> connector) {
    auto claimed = qm::persistence::sources::claim_sync_status(env.db, source.id);
    if (!claimed || !*claimed) throw std::runtime_error("could not claim the sync");
    auto start = Clock::now();
    auto outcome = qm::support::block_on(*env.runtime,
                                         qm::network::sync::perform_network_sync(env, source, std::move(connector),
                                                                                 qm::cloud::sync::CancellationToken{}));
    if (!outcome) throw std::runtime_error(outcome.error().display());
    return seconds_since(start);
}

void BM_ShareFirstSyncBesideListingAndRawInsert(benchmark::State& state) {
    qm::support::Runtime runtime(2, 4);
    Share share;
    double listing_s = 0, raw_s = 0, first_s = 0, rewalk_s = 0;
    std::map<std::string, int> events;
    std::vector<qm::bench::RawRow> rows;
    for (auto _ : state) {
        qm::testing::TempCatalogue cat;
        auto connector = qm::network::webdav::make_webdav_connector(cat.db(), runtime.blocking_pool().get_executor());
        listing_s += list_alone(runtime, *connector, share.ctx, rows);
        raw_s += raw_insert(rows);

        auto secrets = share.ctx.secrets;
        auto sink = std::make_shared<ScriptSink>();
        qm::network::sync::SyncEnvironment env{
            &runtime,
            cat.db(),
            sink,
            [secrets](std::string) -> asio::awaitable<std::expected<qm::support::json::Json, std::string>> {
                co_return secrets;
            },
            {}};
        auto source = qm::persistence::sources::insert_network_source(
            cat.db(), {"bench", "webdav", "webdav://bench", "bench", share.ctx.config, "bench-key"});
        if (!source) {
            state.SkipWithError("could not add the share");
            return;
        }
        first_s += sync_run(env, *source, connector);
        events = sink->counts();
        // A full resync: the stored source read again, its cursor forgotten.
        (void)qm::persistence::sources::update_source_delta_token(cat.db(), source->id, std::nullopt);
        auto stored = qm::persistence::sources::get_source(cat.db(), source->id);
        if (!stored || !*stored) {
            state.SkipWithError("the share's row is gone");
            return;
        }
        rewalk_s += sync_run(env, **stored, connector);
        auto count = qm::persistence::sources::cached_file_count(cat.db(), source->id);
        state.counters["files"] = count ? static_cast<double>(*count) : -1;
    }
    auto n = static_cast<double>(state.iterations());
    state.counters["listing_s"] = listing_s / n;
    state.counters["raw_insert_s"] = raw_s / n;
    state.counters["first_sync_s"] = first_s / n;
    state.counters["rewalk_s"] = rewalk_s / n;
    state.counters["first_vs_parts"] = first_s / (listing_s + raw_s);
    state.counters["first_vs_rewalk"] = first_s / rewalk_s;
    for (const auto& [name, count] : events) state.counters["events " + name] = count;
}
BENCHMARK(BM_ShareFirstSyncBesideListingAndRawInsert)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

} // namespace
