// One 1 GiB file uploaded to and downloaded from the loopback Apache share
// and moto (uploads over http and over TLS) through the connectors, each beside `curl` moving the same bytes
// to the same server in the same run. Counters: our seconds and curl's,
// their ratio, our resident memory before and after the transfer and its
// peak growth during it (it should stay near the transfer buffers).
//
// The "AcrossFileSystems" cases put the local side on a memory file system
// (/dev/shm, or QM_BENCH_OTHER_FS) while the private temporary folder stays on disk, as a USB disk
// or another partition would be: a download is placed as a copy command
// places it (written beside its target and renamed), and "staged_s" times
// the older route through the temporary folder and a copy across, for
// comparison; an upload reads its file from there.
//
// The file is sparse: reading it costs no disk, so the figures are the
// transports'. Everything made here is removed at the end of each case.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "helpers/http_peer.hpp"
#include "network/s3/s3_peers.hpp"
#include "network/webdav/dav_peers.hpp"
#include "network/webdav/dav_sync.hpp"
#include "operations/network_ops/staging.hpp"
#include "platform/child_process.hpp"
#include "platform/private_temp.hpp"
#include "process_memory.hpp"

namespace {

namespace fs = std::filesystem;
using quillmoor::bench::reset_peak;
using quillmoor::bench::status_kib;
using Clock = std::chrono::steady_clock;
using quillmoor::network::connector::ConnectionContext;
using quillmoor::network::connector::NetworkConnector;

constexpr std::uint64_t FILE_SIZE = 1ull << 30;
constexpr auto CURL_LIMIT = std::chrono::minutes(10);

// A private folder holding the sparse source file; removed when dropped.
// By default in the private temporary folder, else below `base`.
struct Workspace {
    fs::path dir;
    fs::path source;
    explicit Workspace(std::optional<fs::path> base = std::nullopt) {
        auto temp = base ? quillmoor::support::Result<fs::path>(*base) : quillmoor::platform::private_temp_dir();
        if (!temp) throw std::runtime_error("no private temp folder");
        std::string pattern = (*temp / "bench-transfer-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a work folder");
        dir = pattern;
        source = dir / "big.bin";
        int fd = ::open(source.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
        if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(FILE_SIZE)) != 0) throw std::runtime_error("cannot size file");
        ::close(fd);
    }
    ~Workspace() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

double run_curl(const std::vector<std::string>& args) {
    auto start = Clock::now();
    auto run = quillmoor::platform::child::run_child("/usr/bin/curl", args, CURL_LIMIT);
    if (!run || run->ending != quillmoor::platform::child::Ending::Exited || run->code != 0)
        throw std::runtime_error("curl failed: " + (run ? run->errors : run.error().message));
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Figures {
    double ours = 0, curl = 0, staged = 0;
    long rss_before = 0, rss_after = 0, peak_growth = 0;
};

// Times one of our transfers and records the memory around it.
template <class F> double measure_ours(Figures& figures, F transfer) {
    figures.rss_before = status_kib("VmRSS:");
    reset_peak();
    auto start = Clock::now();
    transfer();
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    figures.rss_after = status_kib("VmRSS:");
    figures.peak_growth = std::max(figures.peak_growth, status_kib("VmHWM:") - figures.rss_before);
    return seconds;
}

void report(benchmark::State& state, const Figures& f) {
    auto n = static_cast<double>(state.iterations());
    state.counters["ours_s"] = f.ours / n;
    state.counters["curl_s"] = f.curl / n;
    state.counters["ratio"] = f.ours / f.curl;
    if (f.staged > 0) state.counters["staged_s"] = f.staged / n;
    state.counters["rss_before_kib"] = static_cast<double>(f.rss_before);
    state.counters["rss_after_kib"] = static_cast<double>(f.rss_after);
    state.counters["rss_peak_growth_kib"] = static_cast<double>(f.peak_growth);
    state.SetBytesProcessed(static_cast<std::int64_t>(FILE_SIZE) * state.iterations());
}

void expect_size(const fs::path& path) {
    if (fs::file_size(path) != FILE_SIZE) throw std::runtime_error("wrong size: " + path.string());
}

// The other file system the cross-file-system cases write to or read from:
// the memory file system, or the folder QM_BENCH_OTHER_FS names (a tmpfs or
// a loop-mounted volume of the run's own, where /dev/shm is crowded).
fs::path other_file_system() {
    const char* chosen = std::getenv("QM_BENCH_OTHER_FS");
    return chosen && *chosen ? fs::path(chosen) : fs::path("/dev/shm");
}

quillmoor::operations::network_ops::NetworkEndpoint endpoint_of(std::shared_ptr<NetworkConnector> connector,
                                                                ConnectionContext ctx) {
    quillmoor::operations::network_ops::NetworkEndpoint endpoint;
    endpoint.connector = std::move(connector);
    endpoint.context = std::move(ctx);
    return endpoint;
}

// A share file placed at `target` as a copy command places it, timed into
// `figures`, then the older route (the private temporary folder, then a
// copy across) into `figures.staged`, then curl writing straight there.
void download_across(benchmark::State& state, quillmoor::support::Runtime& runtime,
                     const quillmoor::operations::network_ops::NetworkEndpoint& endpoint, const fs::path& target,
                     std::vector<std::string> curl_args) {
    namespace ops = quillmoor::operations::network_ops;
    Figures figures;
    for (auto _ : state) {
        figures.ours += measure_ours(figures, [&] {
            auto done = quillmoor::support::block_on(
                runtime, ops::download_into_place(endpoint, "/big.bin", target.string(), FILE_SIZE));
            if (!done) throw std::runtime_error(done.error());
        });
        expect_size(target);
        fs::remove(target);
        auto start = Clock::now();
        auto staging = ops::StagingFolder::create("bench_staged_");
        if (!staging) throw std::runtime_error(staging.error());
        auto staged = quillmoor::support::block_on(
            runtime, ops::download_to_staging(endpoint, "/big.bin", staging->path(), FILE_SIZE));
        if (!staged) throw std::runtime_error(staged.error());
        if (auto placed = ops::place_staged_file(*staged, target.string()); !placed)
            throw std::runtime_error(placed.error());
        figures.staged += std::chrono::duration<double>(Clock::now() - start).count();
        expect_size(target);
        fs::remove(target);
        auto args = curl_args;
        args.insert(args.end(), {"-o", target.string()});
        figures.curl += run_curl(args);
        expect_size(target);
        fs::remove(target);
    }
    report(state, figures);
}

// --- WebDAV on Apache -------------------------------------------------------

struct DavSide {
    quillmoor::testing::dav::ShareDir share;
    quillmoor::testing::dav::ApachePeer apache{share};
    quillmoor::testing::dav::Harness harness;
    ConnectionContext ctx = harness.context(apache.http_url());
    std::vector<std::string> curl_auth() const {
        return {"-sS", "--fail", "-u",
                fmt::format("{}:{}", quillmoor::testing::dav::USER, quillmoor::testing::dav::PASSWORD)};
    }
};

// The local file lies in the private temporary folder, or under `base`.
void dav_upload_one_gib(benchmark::State& state, std::optional<fs::path> base = std::nullopt) {
    Workspace work(base);
    DavSide dav;
    Figures figures;
    for (auto _ : state) {
        figures.ours += measure_ours(figures, [&] {
            auto done = quillmoor::support::block_on(dav.harness.runtime,
                                                     dav.harness.connector->upload(dav.ctx, work.source, "/ours.bin"));
            if (!done) throw std::runtime_error(done.error().display());
        });
        expect_size(dav.share.share() / "ours.bin");
        auto args = dav.curl_auth();
        args.insert(args.end(), {"-T", work.source.string(), "-o", "/dev/null", dav.apache.http_url() + "curl.bin"});
        figures.curl += run_curl(args);
        expect_size(dav.share.share() / "curl.bin");
        state.PauseTiming();
        // Apache's workers own what they wrote; the share folder is ours to clear.
        fs::remove(dav.share.share() / "ours.bin");
        fs::remove(dav.share.share() / "curl.bin");
        state.ResumeTiming();
    }
    report(state, figures);
}
void BM_WebDavUploadOneGiB(benchmark::State& state) { dav_upload_one_gib(state); }
BENCHMARK(BM_WebDavUploadOneGiB)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

void BM_WebDavDownloadOneGiB(benchmark::State& state) {
    Workspace work;
    DavSide dav;
    fs::copy_file(work.source, dav.share.share() / "big.bin");
    dav.share.grant();
    Figures figures;
    for (auto _ : state) {
        fs::path got;
        figures.ours += measure_ours(figures, [&] {
            auto done = quillmoor::support::block_on(
                dav.harness.runtime, dav.harness.connector->download_to_temp(dav.ctx, "/big.bin", work.dir));
            if (!done) throw std::runtime_error(done.error().display());
            got = *done;
        });
        expect_size(got);
        fs::remove(got);
        auto args = dav.curl_auth();
        fs::path theirs = work.dir / "curl.bin";
        args.insert(args.end(), {"-o", theirs.string(), dav.apache.http_url() + "big.bin"});
        figures.curl += run_curl(args);
        expect_size(theirs);
        fs::remove(theirs);
    }
    report(state, figures);
}
BENCHMARK(BM_WebDavDownloadOneGiB)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

void BM_WebDavDownloadOneGiBAcrossFileSystems(benchmark::State& state) {
    Workspace work;
    Workspace other(other_file_system());
    DavSide dav;
    fs::copy_file(work.source, dav.share.share() / "big.bin");
    dav.share.grant();
    auto args = dav.curl_auth();
    args.push_back(dav.apache.http_url() + "big.bin");
    download_across(state, dav.harness.runtime, endpoint_of(dav.harness.connector, dav.ctx), other.dir / "got.bin",
                    args);
}
BENCHMARK(BM_WebDavDownloadOneGiBAcrossFileSystems)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

void BM_WebDavUploadOneGiBAcrossFileSystems(benchmark::State& state) { dav_upload_one_gib(state, other_file_system()); }
BENCHMARK(BM_WebDavUploadOneGiBAcrossFileSystems)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

// --- S3 on moto -------------------------------------------------------------

// moto over plain http, or over TLS with a certificate made for the run.
struct S3Side {
    quillmoor::support::Runtime runtime{2, 2};
    std::optional<quillmoor::testing::SelfSignedCert> tls;
    std::unique_ptr<quillmoor::testing::PeerProcess> moto;
    ConnectionContext ctx;
    std::shared_ptr<NetworkConnector> connector =
        quillmoor::network::s3::make_s3_connector(runtime.blocking_pool().get_executor());
    explicit S3Side(const fs::path* cert_dir = nullptr) {
        if (cert_dir) tls = quillmoor::testing::make_self_signed_cert(*cert_dir, "moto");
        moto = quillmoor::testing::PeerProcess::moto(tls ? &*tls : nullptr);
        ctx = quillmoor::testing::s3_context(moto->port(), "transfers");
        if (tls) {
            ctx.config["endpoint_url"] = moto->url("");
            ctx.config["allow_untrusted_cert"] = true;
        }
        if (quillmoor::testing::signed_request(runtime, ctx, "PUT", "").status != 200)
            throw std::runtime_error("cannot make the bucket");
    }
    std::string url(const std::string& key) const { return moto->url("/transfers/" + key); }
    std::vector<std::string> curl_auth() const {
        std::vector<std::string> args{
            "-sS", "--fail", "--aws-sigv4", "aws:amz:us-east-1:s3", "-u", "AKIDEXAMPLE:secret"};
        if (tls) args.push_back("--insecure");
        return args;
    }
    void remove(const std::string& key) { quillmoor::testing::signed_request(runtime, ctx, "DELETE", key); }
    std::uint64_t size_of(const std::string& key) {
        auto found = quillmoor::support::block_on(runtime, connector->stat(ctx, "/" + key));
        return found && *found && (*found)->size ? *(*found)->size : 0;
    }
};

// Over http the body is hashed for its signature before it is sent; over
// TLS it goes unsigned, read once, as curl sends it.
void upload_one_gib(benchmark::State& state, bool over_tls, std::optional<fs::path> base = std::nullopt) {
    Workspace work(base);
    S3Side s3(over_tls ? &work.dir : nullptr);
    Figures figures;
    for (auto _ : state) {
        figures.ours += measure_ours(figures, [&] {
            auto done =
                quillmoor::support::block_on(s3.runtime, s3.connector->upload(s3.ctx, work.source, "/ours.bin"));
            if (!done) throw std::runtime_error(done.error().display());
        });
        if (s3.size_of("ours.bin") != FILE_SIZE) throw std::runtime_error("ours.bin has the wrong size");
        s3.remove("ours.bin");
        auto args = s3.curl_auth();
        args.insert(args.end(), {"-T", work.source.string(), "-o", "/dev/null", s3.url("curl.bin")});
        figures.curl += run_curl(args);
        if (s3.size_of("curl.bin") != FILE_SIZE) throw std::runtime_error("curl.bin has the wrong size");
        s3.remove("curl.bin");
    }
    report(state, figures);
}

void BM_S3UploadOneGiB(benchmark::State& state) { upload_one_gib(state, false); }
BENCHMARK(BM_S3UploadOneGiB)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

void BM_S3UploadOneGiBOverTls(benchmark::State& state) { upload_one_gib(state, true); }
BENCHMARK(BM_S3UploadOneGiBOverTls)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

void BM_S3UploadOneGiBAcrossFileSystems(benchmark::State& state) { upload_one_gib(state, false, other_file_system()); }
BENCHMARK(BM_S3UploadOneGiBAcrossFileSystems)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

void BM_S3DownloadOneGiB(benchmark::State& state) {
    Workspace work;
    S3Side s3;
    auto seeded = quillmoor::support::block_on(s3.runtime, s3.connector->upload(s3.ctx, work.source, "/big.bin"));
    if (!seeded) throw std::runtime_error(seeded.error().display());
    Figures figures;
    for (auto _ : state) {
        fs::path got;
        figures.ours += measure_ours(figures, [&] {
            auto done =
                quillmoor::support::block_on(s3.runtime, s3.connector->download_to_temp(s3.ctx, "/big.bin", work.dir));
            if (!done) throw std::runtime_error(done.error().display());
            got = *done;
        });
        expect_size(got);
        fs::remove(got);
        auto args = s3.curl_auth();
        fs::path theirs = work.dir / "curl.bin";
        args.insert(args.end(), {"-o", theirs.string(), s3.url("big.bin")});
        figures.curl += run_curl(args);
        expect_size(theirs);
        fs::remove(theirs);
    }
    report(state, figures);
}
BENCHMARK(BM_S3DownloadOneGiB)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

void BM_S3DownloadOneGiBAcrossFileSystems(benchmark::State& state) {
    Workspace work;
    Workspace other(other_file_system());
    S3Side s3;
    auto seeded = quillmoor::support::block_on(s3.runtime, s3.connector->upload(s3.ctx, work.source, "/big.bin"));
    if (!seeded) throw std::runtime_error(seeded.error().display());
    auto args = s3.curl_auth();
    args.push_back(s3.url("big.bin"));
    download_across(state, s3.runtime, endpoint_of(s3.connector, s3.ctx), other.dir / "got.bin", args);
}
BENCHMARK(BM_S3DownloadOneGiBAcrossFileSystems)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

} // namespace
