// Listings too large to hold, from the loopback Apache: one folder of 20,000
// and one of 200,000 files, each in a single Depth-1 answer, and a tree 40
// folders deep with 5,000 files in each. The reference is the largest answer
// itself as curl receives it in the same run ("body_mib", "curl_s"). Beside
// it our resident memory's growth while the connector walks the share, its
// entries taken in batches and dropped ("walk_peak_mib", "walk_s"), and
// while a whole first synchronisation writes them into a catalogue
// ("sync_peak_mib", "sync_s"). The walk's growth should stay far below the
// body, growing only by the one name per child it keeps to refuse repeated
// names; the sync's grows by what it keeps per row to find the rows the
// share no longer holds.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "cloud/sync/sync_cancellation.hpp"
#include "helpers/catalogue.hpp"
#include "helpers/recording_emitter.hpp"
#include "models/change_item.hpp"
#include "network/sync/perform_sync.hpp"
#include "network/webdav/dav_peers.hpp"
#include "network/webdav/dav_sync.hpp"
#include "persistence/sources/write.hpp"
#include "platform/child_process.hpp"
#include "platform/memory.hpp"
#include "process_memory.hpp"
#include "support/runtime.hpp"

namespace {

namespace qm = quillmoor;
namespace dav = qm::testing::dav;
using qm::bench::reset_peak;
using qm::bench::status_kib;
using Clock = std::chrono::steady_clock;
using qm::network::connector::ConnectionContext;

constexpr double MIB = 1024.0 * 1024.0;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Runs `work` and answers how far the resident size rose above where it
// stood before, in MiB. Free memory of earlier cases is handed back first,
// so that no case lives on what another left.
template <class F> double peak_growth_mib(F work) {
    qm::platform::release_free_memory();
    long before = status_kib("VmRSS:");
    reset_peak();
    work();
    return static_cast<double>(status_kib("VmHWM:") - before) / 1024.0;
}

struct Body {
    double bytes = 0;
    double seconds = 0;
};

// One Depth-1 PROPFIND of `url` by curl, its body thrown away.
Body curl_propfind(const std::string& url) {
    constexpr const char* ASK = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<propfind xmlns=\"DAV:\"><prop>"
                                "<resourcetype/><getcontentlength/><getlastmodified/><getetag/></prop></propfind>";
    auto run = qm::platform::child::run_child("/usr/bin/curl",
                                              {"-sS", "--fail", "-u", fmt::format("{}:{}", dav::USER, dav::PASSWORD),
                                               "-X", "PROPFIND", "-H", "Depth: 1", "-H",
                                               "Content-Type: application/xml; charset=utf-8", "--data-binary", ASK,
                                               "-o", "/dev/null", "-w", "%{size_download} %{time_total}", url},
                                              std::chrono::minutes(10));
    if (!run || run->code != 0) throw std::runtime_error("curl failed");
    Body body;
    std::sscanf(run->output.c_str(), "%lf %lf", &body.bytes, &body.seconds);
    return body;
}

// Every call of one walk; the entries are counted and dropped, those
// handed on during a call as well as those it answers.
std::size_t walk(dav::Harness& h, ConnectionContext ctx) {
    std::size_t entries = 0;
    ctx.take_changes = [&entries](std::vector<qm::models::change_item::ChangeItem> changes)
        -> asio::awaitable<qm::network::types::Result<void>> {
        entries += changes.size();
        co_return qm::network::types::Result<void>{};
    };
    std::optional<std::string> cursor;
    for (;;) {
        auto batch = qm::support::block_on(h.runtime, h.connector->enumerate(ctx, cursor));
        if (!batch) throw std::runtime_error(batch.error().display());
        entries += batch->changes.size();
        if (!batch->has_more) return entries;
        cursor = batch->cursor;
    }
}

// A first synchronisation of the share as a new source of a fresh catalogue.
std::uint64_t first_sync(dav::Harness& h, const ConnectionContext& ctx) {
    qm::testing::TempCatalogue cat;
    auto source = qm::persistence::sources::insert_network_source(
        cat.db(), {"bench", "webdav", "webdav://bench", "bench", ctx.config, "bench-key"});
    if (!source) throw std::runtime_error("could not add the source");
    auto secrets = ctx.secrets;
    qm::network::sync::SyncEnvironment env{
        &h.runtime,
        cat.db(),
        std::make_shared<qm::testing::RecordingEmitter>(),
        [secrets](std::string) -> asio::awaitable<std::expected<qm::support::json::Json, std::string>> {
            co_return secrets;
        },
        {}};
    auto outcome =
        qm::support::block_on(h.runtime, qm::network::sync::perform_network_sync(env, *source, h.connector,
                                                                                 qm::cloud::sync::CancellationToken{}));
    if (!outcome) throw std::runtime_error(outcome.error().display());
    return outcome->added;
}

void measure(benchmark::State& state, const dav::ShareDir& dir, const std::string& largest_folder) {
    dav::ApachePeer apache(dir);
    double walk_s = 0, sync_s = 0, walk_peak = 0, sync_peak = 0;
    Body body = curl_propfind(apache.http_url() + largest_folder);
    for (auto _ : state) {
        dav::Harness h;
        auto ctx = h.context(apache.http_url());
        std::size_t entries = 0;
        auto start = Clock::now();
        walk_peak = std::max(walk_peak, peak_growth_mib([&] { entries = walk(h, ctx); }));
        walk_s += seconds_since(start);
        std::uint64_t added = 0;
        start = Clock::now();
        sync_peak = std::max(sync_peak, peak_growth_mib([&] { added = first_sync(h, ctx); }));
        sync_s += seconds_since(start);
        state.counters["entries"] = static_cast<double>(entries);
        state.counters["rows"] = static_cast<double>(added);
    }
    auto n = static_cast<double>(state.iterations());
    state.counters["body_mib"] = body.bytes / MIB;
    state.counters["curl_s"] = body.seconds;
    state.counters["walk_s"] = walk_s / n;
    state.counters["sync_s"] = sync_s / n;
    state.counters["walk_peak_mib"] = walk_peak;
    state.counters["sync_peak_mib"] = sync_peak;
}

void BM_WebDavOneFolderListing(benchmark::State& state) {
    dav::ShareDir dir;
    for (std::int64_t i = 0; i < state.range(0); ++i)
        dav::write_file(dir.share(), fmt::format("big/file-{:07}.txt", i), "");
    dir.grant();
    measure(state, dir, "big/");
}
BENCHMARK(BM_WebDavOneFolderListing)->Arg(20000)->Arg(200000)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_WebDavDeepTreeListing(benchmark::State& state) {
    constexpr int DEPTH = 40;
    constexpr int FILES = 5000;
    dav::ShareDir dir;
    std::string folder;
    for (int d = 0; d < DEPTH; ++d) {
        folder += fmt::format("level-{:02}/", d);
        for (int f = 0; f < FILES; ++f) dav::write_file(dir.share(), fmt::format("{}file-{:05}.txt", folder, f), "");
    }
    dir.grant();
    measure(state, dir, "level-00/");
}
BENCHMARK(BM_WebDavDeepTreeListing)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
