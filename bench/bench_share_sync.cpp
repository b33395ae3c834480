// Adding a share and its first synchronisation beside the connector's
// enumeration alone, in the same run: a 20,000-file WebDAV share on Apache
// and a 50,000-key bucket on moto. Counters: "enumerate_s", "sync_s", the
// catalogue's share of the time ("writes_add"; the goal is at most 0.30)
// and the longest wait a small write made meanwhile ("max_write_wait_ms";
// the goal is at most 100).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "cloud/sync/sync_cancellation.hpp"
#include "helpers/catalogue.hpp"
#include "helpers/recording_emitter.hpp"
#include "network/s3/connector.hpp"
#include "network/s3/s3_peers.hpp"
#include "network/sync/perform_sync.hpp"
#include "network/webdav/connector.hpp"
#include "network/webdav/dav_peers.hpp"
#include "persistence/sources/write.hpp"
#include "seeded_bucket.hpp"
#include "support/runtime.hpp"

namespace {

namespace qm = quillmoor;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double enumerate_alone(qm::support::Runtime& runtime, qm::network::connector::NetworkConnector& connector,
                       const qm::network::connector::ConnectionContext& ctx) {
    auto start = Clock::now();
    // An empty cursor asks for the first batch; after that each batch supplies the cursor for the
    // next until has_more is false. The entries are dropped, so no catalogue work of ours is in
    // this time.
    std::optional<std::string> cursor;
    bool more = true;
    while (more) {
        auto batch = qm::support::block_on(runtime, connector.enumerate(ctx, cursor));
        if (!batch) return -1;
        cursor = batch->cursor;
        more = batch->has_more;
    }
    return seconds_since(start);
}

// Small writes every 10 ms on another source while `running`; answers the longest in milliseconds.
double longest_small_write(qm::persistence::store::Database db, std::int64_t other, const std::atomic<bool>& running) {
    double longest = 0;
    for (int i = 0; running; ++i) {
        // The clock runs around the whole call, so any wait for the catalogue counts. The number
        // in the name makes each write a real change.
        auto start = Clock::now();
        (void)qm::persistence::sources::update_source_name(db, other, fmt::format("other {}", i));
        longest = std::max(longest, seconds_since(start) * 1000);
        // Pauses outside the measured span, so the 10 ms never show in the result, and the writes
        // stay light at fewer than 100 a second.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return longest;
}

// Adds the share as a source and runs its first synchronisation, with small writes alongside.
void sync_beside_enumeration(benchmark::State& state, std::shared_ptr<qm::network::connector::NetworkConnector> share,
                             qm::network::connector::ConnectionContext ctx, const std::string& protocol,
                             qm::support::Runtime& runtime) {
    double enumerate_s = 0, sync_s = 0, wait_ms = 0;
    for (auto _ : state) {
        // Measured in the same iteration and with the same connector as the synchronisation, so
        // both meet the same server.
        enumerate_s += enumerate_alone(runtime, *share, ctx);
        // A new catalogue for each iteration keeps every synchronisation a first one, with all
        // files still to add.
        qm::testing::TempCatalogue cat;
        // This source exists only for the small writes; it is never synchronised, so its path need
        // not exist.
        auto other = qm::persistence::sources::insert_local_source(cat.db(), "other", "/nowhere", {});
        auto source = qm::persistence::sources::insert_network_source(
            cat.db(), {"bench", protocol, protocol + "://bench", "bench", ctx.config, "bench-key"});
        if (!other || !source) {
            state.SkipWithError("could not add the sources");
            return;
        }
        // The lookup below ignores the key it is given and hands back this copy, so no keyring is
        // needed. The coroutine reads the capture through the lambda, which must therefore live
        // until the coroutine ends.
        auto secrets = ctx.secrets;
        qm::network::sync::SyncEnvironment env{
            &runtime,
            cat.db(),
            std::make_shared<qm::testing::RecordingEmitter>(),
            [secrets](std::string) -> asio::awaitable<std::expected<qm::support::json::Json, std::string>> {
                co_return secrets;
            },
            {}};
        std::atomic<bool> running{true};
        double longest = 0;
        // The thread holds references to running and longest, so both are declared before it.
        // longest is a plain double and may be read only after the join.
        std::thread writer([&] { longest = longest_small_write(cat.db(), other->id, running); });
        auto start = Clock::now();
        auto outcome = qm::support::block_on(runtime, qm::network::sync::perform_network_sync(
                                                          env, *source, share, qm::cloud::sync::CancellationToken{}));
        // Taken before the writer is stopped, since the join can wait out a 10 ms pause and a last
        // write.
        sync_s += seconds_since(start);
        // Stopping and joining must come before the error return below: destroying a thread that
        // is still joinable ends the program.
        running = false;
        writer.join();
        wait_ms = std::max(wait_ms, longest);
        if (!outcome) {
            state.SkipWithError(outcome.error().display().c_str());
            return;
        }
        state.counters["files"] = static_cast<double>(outcome->added);
    }
    auto n = static_cast<double>(state.iterations());
    state.counters["enumerate_s"] = enumerate_s / n;
    state.counters["sync_s"] = sync_s / n;
    // What synchronising costs beyond enumerating, relative to enumerating: 10 s alone and 13 s
    // with the catalogue give 0.3. Both are sums, so the number of iterations cancels out.
    state.counters["writes_add"] = (sync_s - enumerate_s) / enumerate_s;
    state.counters["max_write_wait_ms"] = wait_ms;
}

void BM_AddAndSyncWebDavShareOfTwentyThousandFiles(benchmark::State& state) {
    qm::support::Runtime runtime(2, 4);
    qm::testing::dav::ShareDir dir;
    // The two remainders repeat together every 200 files, which makes 200 leaf folders of 100
    // files, five below each of the 40 top folders. File 1234 lands in d34/s09/f01234.txt.
    for (int i = 0; i < 20000; ++i)
        qm::testing::dav::write_file(dir.share(), fmt::format("d{:02}/s{:02}/f{:05}.txt", i % 40, i % 25, i), "x");
    dir.grant();
    qm::testing::dav::ApachePeer apache(dir);
    // The connector gets a catalogue of its own, apart from the one each iteration synchronises
    // into. It is declared before the connector, so it also outlives it.
    qm::testing::TempCatalogue journal;
    auto share = qm::network::webdav::make_webdav_connector(journal.db(), runtime.blocking_pool().get_executor());
    qm::network::connector::ConnectionContext ctx;
    // The peer is reached over plain http, hence allow_insecure.
    ctx.config = {{"server_url", apache.http_url()}, {"username", qm::testing::dav::USER}, {"allow_insecure", true}};
    ctx.secrets = {{"password", qm::testing::dav::PASSWORD}};
    sync_beside_enumeration(state, share, ctx, "webdav", runtime);
}
BENCHMARK(BM_AddAndSyncWebDavShareOfTwentyThousandFiles)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

void BM_AddAndSyncBucketOfFiftyThousandKeys(benchmark::State& state) {
    qm::support::Runtime runtime(2, 4);
    std::string why;
    // A null pointer means there is no bucket to use, and why then holds the reason shown for the
    // skipped benchmark.
    const auto* bucket = qm::bench::fifty_thousand_key_bucket(why);
    if (!bucket) {
        state.SkipWithError(why.c_str());
        return;
    }
    sync_beside_enumeration(state, qm::network::s3::make_s3_connector(),
                            qm::testing::s3_context(bucket->moto->port(), bucket->bucket), "s3", runtime);
}
// The time per iteration also includes the enumeration alone and the set-up of the catalogue, so
// the counters are the figures to read.
BENCHMARK(BM_AddAndSyncBucketOfFiftyThousandKeys)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

} // namespace
