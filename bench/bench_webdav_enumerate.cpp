// The WebDAV enumeration of a 20,000-file share (200 folders of 100 files)
// on the loopback Apache, beside `rclone lsjson -R` of the same share in the
// same run; then a second enumeration with nothing changed, after a whole
// sync, on Apache (whose folder ETags do not propagate: a full walk again)
// and on the scripted fake whose ETags do (a pruned walk). Compare the
// first and second figures of each server for the ratio.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "network/webdav/dav_peers.hpp"
#include "network/webdav/dav_sync.hpp"
#include "platform/child_process.hpp"

namespace {

using namespace quillmoor::testing::dav;

constexpr int FOLDERS = 200;
constexpr int FILES_PER_FOLDER = 100;

struct Shares {
    ShareDir dir;
    std::unique_ptr<ApachePeer> apache;
    std::unique_ptr<FakePeer> fake;
    Shares() {
        for (int d = 0; d < FOLDERS; ++d)
            for (int f = 0; f < FILES_PER_FOLDER; ++f)
                write_file(dir.share(), "d" + std::to_string(d) + "/f" + std::to_string(f) + ".txt", "x");
        dir.grant();
        apache = std::make_unique<ApachePeer>(dir);
        fake = std::make_unique<FakePeer>(dir.share());
    }
};

Shares& shares() {
    static Shares s;
    return s;
}

// Every call of one walk, nothing written.
std::size_t enumerate_all(Harness& h, const quillmoor::network::connector::ConnectionContext& ctx) {
    std::size_t entries = 0;
    std::optional<std::string> cursor;
    for (;;) {
        auto batch = quillmoor::support::block_on(h.runtime, h.connector->enumerate(ctx, cursor));
        if (!batch) std::abort();
        entries += batch->changes.size();
        if (!batch->has_more) return entries;
        cursor = batch->cursor;
    }
}

void BM_WebDavFirstEnumerationApache(benchmark::State& state) {
    auto& s = shares();
    for (auto _ : state) {
        state.PauseTiming();
        Harness h;
        state.ResumeTiming();
        benchmark::DoNotOptimize(enumerate_all(h, h.context(s.apache->http_url())));
    }
}
BENCHMARK(BM_WebDavFirstEnumerationApache)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RcloneLsjsonApache(benchmark::State& state) {
    auto& s = shares();
    auto obscured =
        quillmoor::platform::child::run_child("/usr/bin/rclone", {"obscure", PASSWORD}, std::chrono::seconds(10));
    if (!obscured) std::abort();
    std::string pass = obscured->output.substr(0, obscured->output.find('\n'));
    std::string remote = ":webdav,url='" + s.apache->http_url() + "',user=" + USER + ",pass=" + pass + ":";
    for (auto _ : state) {
        auto run = quillmoor::platform::child::run_child(
            "/usr/bin/rclone", {"lsjson", "-R", "--config", "/dev/null", remote}, std::chrono::seconds(120));
        if (!run || run->code != 0) std::abort();
    }
}
BENCHMARK(BM_RcloneLsjsonApache)->Unit(benchmark::kMillisecond)->Iterations(3);

// After a whole sync. On the fake, one deep edit and a second sync first
// let the connector see its ETags propagate, which is when it starts pruning.
void second_enumeration(benchmark::State& state, const std::string& url, bool show_propagation) {
    Harness h;
    auto ctx = h.context(url);
    if (!sync_once(h, ctx)) std::abort();
    if (show_propagation) {
        write_file(shares().dir.share(), "d0/f0.txt", "edited");
        shares().dir.grant();
        if (!sync_once(h, ctx)) std::abort();
    }
    for (auto _ : state) benchmark::DoNotOptimize(enumerate_all(h, ctx));
}

void BM_WebDavSecondEnumerationApache(benchmark::State& state) {
    second_enumeration(state, shares().apache->http_url(), false);
}
BENCHMARK(BM_WebDavSecondEnumerationApache)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WebDavSecondEnumerationFake(benchmark::State& state) { second_enumeration(state, shares().fake->url(), true); }
BENCHMARK(BM_WebDavSecondEnumerationFake)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WebDavFirstEnumerationFake(benchmark::State& state) {
    auto& s = shares();
    for (auto _ : state) {
        state.PauseTiming();
        Harness h;
        state.ResumeTiming();
        benchmark::DoNotOptimize(enumerate_all(h, h.context(s.fake->url())));
    }
}
BENCHMARK(BM_WebDavFirstEnumerationFake)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
