// The S3 connector's costs: one signature, one 1,000-entry listing page
// parsed, and the first sweep of a 50,000-key bucket on moto beside boto3's
// paginated listing of the same bucket in the same run (counters "ratio"
// and the resident memory at the first and last page, which should agree).
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "network/s3/client.hpp"
#include "network/s3/connector.hpp"
#include "network/s3/s3_peers.hpp"
#include "network/s3/xml.hpp"
#include "platform/child_process.hpp"
#include "seeded_bucket.hpp"

namespace {

namespace s3 = quillmoor::network::s3;

// Measures the S3 connector at three levels: signing a request, parsing a listing page, and
// sweeping a whole bucket. The first two run in memory on fixed input built before the loop. The
// sweep asks the connector for page after page, feeding each returned cursor into the next call
// until none comes back, then pauses the benchmark clock while a Python script lists the same
// bucket. Both sides' seconds are summed over the iterations and reported as averages and a ratio.
s3::keys::S3Endpoint sample_endpoint() {
    auto ep =
        s3::keys::parse_endpoint({{"bucket", "media"}, {"access_key_id", "AKIDEXAMPLE"}, {"region", "eu-central-1"}},
                                 {{"secret_access_key", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY"}});
    return *ep;
}

void BM_S3SignOneRequest(benchmark::State& state) {
    auto ep = sample_endpoint();
    s3::client::SignedRequest request;
    // The space and the plus sign make the key need percent-encoding, so that work is part of the
    // cost measured.
    request.key = "photos/2024/a b+c.jpg";
    request.query = {{"list-type", "2"}, {"prefix", "photos/"}, {"max-keys", "1000"}};
    // The time is a constant, so each pass signs an identical request.
    for (auto _ : state) benchmark::DoNotOptimize(s3::client::build_signed_request(ep, request, 1709208000));
}
BENCHMARK(BM_S3SignOneRequest)->Unit(benchmark::kMicrosecond);

void BM_S3ParseListingPage(benchmark::State& state) {
    std::string body =
        R"(<?xml version="1.0" encoding="UTF-8"?><ListBucketResult xmlns="http://s3.amazonaws.com/doc/2006-03-01/"><Name>media</Name><IsTruncated>true</IsTruncated><NextContinuationToken>1ueGcxLPRx1Tr/XYExHnhbYLgveDs2J/wm36Hy4vbOwM=</NextContinuationToken>)";
    // Entry 123 becomes "d23/s03/file-000123.txt" with size 861.
    for (int i = 0; i < 1000; ++i)
        body += fmt::format("<Contents><Key>d{:02}/s{:02}/file-{:06}.txt</Key><LastModified>2024-02-29T12:00:00.000Z"
                            "</LastModified><ETag>\"9dd4e461268c8034f5c8564e155c67a6\"</ETag><Size>{}</Size>"
                            "<StorageClass>STANDARD</StorageClass></Contents>",
                            i % 50, i % 20, i, i * 7);
    body += "</ListBucketResult>";
    for (auto _ : state) benchmark::DoNotOptimize(s3::xml::parse_list_bucket(body));
}
BENCHMARK(BM_S3ParseListingPage)->Unit(benchmark::kMillisecond);

// Finds the line starting with "VmRSS:" and converts what follows its six characters; stol skips
// the padding and stops at the unit. Answers 0 if there is no such line.
long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// Returns the number the script prints, not the time of the child process as seen from here, or -1
// if it could not be run or exited with an error.
double boto3_listing_seconds(unsigned port, const std::string& bucket) {
    auto run = quillmoor::platform::child::run_child(
        "/usr/bin/env",
        {"python3", std::string(QM_SOURCE_DIR) + "/bench/s3_bucket.py", "list", std::to_string(port), bucket},
        std::chrono::minutes(10));
    return run && run->code == 0 ? std::stod(run->output) : -1;
}

void BM_S3FirstSweepOfFiftyThousandKeys(benchmark::State& state) {
    quillmoor::support::Runtime runtime(2, 1);
    std::string why;
    // A null bucket means it could not be provided, and the reason is then in the string passed
    // in.
    const auto* bucket = quillmoor::bench::fifty_thousand_key_bucket(why);
    if (!bucket) {
        state.SkipWithError(why.c_str());
        return;
    }
    const auto& moto = bucket->moto;
    auto connector = s3::make_s3_connector();
    auto ctx = quillmoor::testing::s3_context(moto->port(), bucket->bucket);
    double ours = 0, theirs = 0;
    long first_rss = 0, last_rss = 0;
    std::size_t items = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // No cursor asks for the listing from its start, so each iteration is a first sweep.
        std::optional<std::string> cursor;
        int pages = 0;
        // Reset for each sweep, so the counter shows one sweep's items and not the sum of three.
        items = 0;
        do {
            auto batch = quillmoor::support::block_on(runtime, connector->enumerate(ctx, cursor));
            if (!batch) {
                state.SkipWithError(batch.error().display().c_str());
                return;
            }
            items += batch->changes.size();
            cursor = batch->cursor;
            // Sampled once the fifth page is in, after the early allocations. A listing of fewer
            // pages would leave this at 0.
            if (++pages == 5) first_rss = resident_kib();
        } while (cursor);
        last_rss = resident_kib();
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The reference run must stay out of the benchmark's own time; our seconds are already
        // taken from a separate clock.
        state.PauseTiming();
        theirs += boto3_listing_seconds(moto->port(), bucket->bucket);
        state.ResumeTiming();
    }
    state.counters["items"] = static_cast<double>(items);
    state.counters["ours_s"] = ours / static_cast<double>(state.iterations());
    state.counters["boto3_s"] = theirs / static_cast<double>(state.iterations());
    // Sums serve as well as averages here because the iteration count cancels: 6 s against 4 s
    // gives 1.5, and below 1 means the connector was faster.
    state.counters["ratio"] = ours / theirs;
    state.counters["rss_page5_kib"] = static_cast<double>(first_rss);
    state.counters["rss_last_kib"] = static_cast<double>(last_rss);
}
// Wall time, since a sweep spends part of its time waiting for the server, which CPU time would
// not show.
BENCHMARK(BM_S3FirstSweepOfFiftyThousandKeys)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

} // namespace
