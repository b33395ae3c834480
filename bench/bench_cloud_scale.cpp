// Cloud accounts at the sizes people's accounts have, against the fake
// Dropbox and Graph on loopback.
//
// FirstSync: every change page of a 200,000-file drive (2,000 a page, 200
// folders besides) fetched, read and written through the sync's own writer
// (apply_change_batch, 2,000 items a transaction, the full listing's seen
// sets kept) into a fresh catalogue. RawInsert, the reference, writes the
// same rows, already in memory, through the catalogue's own insert path:
// CloudWriteStatements::upsert_cloud_file with the schema's indexes in
// place, 2,000 rows a transaction with the file count written once per
// transaction as the sync does, nothing fetched, read or checked. The
// first sync's goal is at most 1.3 times the reference.
//
// Incremental: 1,000 changed files written by the sync's writer into a
// cloud source of 1,000,000 rows that the same writer made (statistics as
// the program leaves them: none gathered).
//
// LargePagePeak: one Dropbox page of 150,000 entries (about 45 MB) fetched,
// read and written; the process's peak resident size while it does so
// (VmHWM after a reset), reported, not asserted, with the resident size
// before the page and the growth over it.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <malloc.h>

#include "cloud/cloud_fake.hpp"
#include "cloud/drive/providers.hpp"
#include "cloud/page_reader.hpp"
#include "cloud/sync/change_batch.hpp"
#include "helpers/catalogue.hpp"
#include "http/client.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/files/remote_changes.hpp"
#include "persistence/sources/write.hpp"
#include "process_memory.hpp"
#include "support/events.hpp"
#include "support/runtime.hpp"

namespace {

namespace cloud = quillmoor::cloud;
using quillmoor::models::change_item::ChangeItem;
using quillmoor::models::source::CloudProvider;
using quillmoor::persistence::Connection;
using quillmoor::persistence::DbResult;
using quillmoor::persistence::store::Database;
using quillmoor::support::Runtime;
using quillmoor::testing::TempCatalogue;

constexpr int FILES = 200000;
constexpr int PAGE = 2000;
constexpr int LARGE_PAGE = 150000;
constexpr int CATALOGUE_ROWS = 1000000;
constexpr int CHANGES = 1000;
constexpr const char* TOKEN = "at-bench";

class NoEvents final : public quillmoor::events::EventEmitter {
public:
    std::expected<void, std::string> emit(std::string_view, const nlohmann::ordered_json&) override { return {}; }
};

Runtime& runtime() {
    static Runtime r{2, 1};
    return r;
}

quillmoor::testing::CloudFake& fake() {
    static auto made = [] {
        auto f = std::make_unique<quillmoor::testing::CloudFake>();
        f->accept_tokens({TOKEN});
        return f;
    }();
    return *made;
}

void generate(int count, int page_size) {
    static std::pair<int, int> current;
    if (current == std::pair{count, page_size}) return;
    fake().control("/_fake/generate", {{"count", count}, {"page_size", page_size}});
    current = {count, page_size};
}

std::int64_t add_source(const Database& db, CloudProvider provider) {
    auto source = quillmoor::persistence::sources::insert_cloud_source(db, "Bench", provider, "bench", std::nullopt);
    if (!source) std::abort();
    return source->id;
}

// Every change page of the drive, each written as the sync writes it once
// read; gives the changes written.
std::size_t sync_pages(const Database& db, std::int64_t source, CloudProvider provider) {
    NoEvents events;
    cloud::sync::SyncCounters counts;
    std::unordered_set<std::string> ids, folders;
    auto drive = cloud::drive::provider_for(provider).open(TOKEN);
    std::optional<std::string> position;
    std::size_t written = 0;
    for (bool last = false; !last;) {
        auto page = quillmoor::support::block_on(runtime(), drive->change_page(position));
        if (!page) std::abort();
        if (!cloud::sync::apply_change_batch(db, events, source, page->changes, nullptr, counts, {&ids, &folders}))
            std::abort();
        written += page->changes.size();
        position = page->position;
        last = page->last;
    }
    return written;
}

void first_sync(benchmark::State& state, CloudProvider provider) {
    generate(FILES, PAGE);
    for (auto _ : state) {
        state.PauseTiming();
        auto cat = std::make_unique<TempCatalogue>();
        auto source = add_source(cat->db(), provider);
        state.ResumeTiming();
        if (sync_pages(cat->db(), source, provider) != FILES + FILES / 1000) std::abort();
        state.PauseTiming();
        cat.reset();
        state.ResumeTiming();
    }
    state.counters["rows/s"] = benchmark::Counter(double(FILES) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_DropboxFirstSync(benchmark::State& state) { first_sync(state, CloudProvider::Dropbox); }
BENCHMARK(BM_DropboxFirstSync)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_GraphFirstSync(benchmark::State& state) { first_sync(state, CloudProvider::OneDrive); }
BENCHMARK(BM_GraphFirstSync)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The fake's files as changes, as the sync makes them of a listing.
std::vector<ChangeItem> drive_files(int count, const std::string& tag = "") {
    std::vector<ChangeItem> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        char path[64];
        std::snprintf(path, sizeof path, "/folder%04d/file%07d.txt", i / 1000, i);
        ChangeItem item;
        item.remote_id = "id:" + std::to_string(i);
        item.name = std::string(path).substr(std::string(path).rfind('/') + 1);
        item.path = path;
        item.mime_type = "text/plain";
        item.size = i % 5000 + static_cast<std::int64_t>(tag.size());
        item.modified_at = 1709287200;
        out.push_back(std::move(item));
    }
    return out;
}

void BM_RawInsert(benchmark::State& state) {
    auto rows = drive_files(FILES);
    for (auto _ : state) {
        state.PauseTiming();
        auto cat = std::make_unique<TempCatalogue>();
        auto source = add_source(cat->db(), CloudProvider::Dropbox);
        state.ResumeTiming();
        for (std::size_t at = 0; at < rows.size(); at += PAGE) {
            auto done = cat->db().with_connection_mut([&](Connection& c) -> DbResult<void> {
                auto tx = TRY(quillmoor::persistence::Transaction::begin(c));
                {
                    namespace store = quillmoor::persistence::store;
                    auto writes = TRY(store::CloudWriteStatements::create(c, store::CountUpdates::PerBatch));
                    for (std::size_t i = at; i < std::min(rows.size(), at + PAGE); ++i)
                        TRY(writes.upsert_cloud_file(source, rows[i]));
                    TRY(writes.flush_counts());
                }
                return tx.commit();
            });
            if (!done) std::abort();
        }
        state.PauseTiming();
        cat.reset();
        state.ResumeTiming();
    }
    state.counters["rows/s"] = benchmark::Counter(double(FILES) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RawInsert)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A cloud source of a million files, written by the sync's own writer.
struct MillionRows {
    MillionRows() : source(add_source(cat.db(), CloudProvider::Dropbox)) {
        NoEvents events;
        cloud::sync::SyncCounters counts;
        auto rows = drive_files(CATALOGUE_ROWS);
        auto written = cloud::sync::apply_change_batch(cat.db(), events, source, rows, nullptr, counts);
        if (!written) fmt::print(stderr, "{}\n", written.error().display());
        if (!written || counts.added != CATALOGUE_ROWS) std::abort();
    }
    TempCatalogue cat;
    std::int64_t source;
};

MillionRows& million_rows() {
    static MillionRows made;
    return made;
}

void BM_IncrementalThousandIntoMillion(benchmark::State& state) {
    auto& m = million_rows();
    // Two versions of the same thousand files, spread over the catalogue.
    std::vector<ChangeItem> changed[2];
    for (int v = 0; v < 2; ++v)
        for (int i = 0; i < CHANGES; ++i) {
            auto item = drive_files(1)[0];
            int n = i * (CATALOGUE_ROWS / CHANGES) + 7;
            char path[64];
            std::snprintf(path, sizeof path, "/folder%04d/file%07d.txt", n / 1000, n);
            item.remote_id = "id:" + std::to_string(n);
            item.path = path;
            item.name = item.path.substr(item.path.rfind('/') + 1);
            item.size = 100000 + v;
            changed[v].push_back(std::move(item));
        }
    NoEvents events;
    // Across the runs the library makes of this function, so each turn changes every file.
    static int turn = 0;
    for (auto _ : state) {
        cloud::sync::SyncCounters counts;
        auto written =
            cloud::sync::apply_change_batch(m.cat.db(), events, m.source, changed[turn++ % 2], nullptr, counts);
        if (!written) state.SkipWithError(written.error().display().c_str());
        if (counts.updated != CHANGES)
            state.SkipWithError(
                fmt::format("{} updated {} added {} unchanged", counts.updated, counts.added, counts.unchanged)
                    .c_str());
    }
    state.counters["changes/s"] = benchmark::Counter(double(CHANGES) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IncrementalThousandIntoMillion)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

void BM_LargePagePeak(benchmark::State& state) {
    generate(LARGE_PAGE, LARGE_PAGE + 1000);
    long before = 0, peak = 0, growth = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto cat = std::make_unique<TempCatalogue>();
        auto source = add_source(cat->db(), CloudProvider::Dropbox);
        // What an earlier turn freed goes back, so the baseline is this turn's own.
        malloc_trim(0);
        before = quillmoor::bench::status_kib("VmRSS:");
        quillmoor::bench::reset_peak();
        state.ResumeTiming();
        if (sync_pages(cat->db(), source, CloudProvider::Dropbox) != LARGE_PAGE + LARGE_PAGE / 1000) std::abort();
        state.PauseTiming();
        long high = quillmoor::bench::status_kib("VmHWM:");
        peak = std::max(peak, high);
        growth = std::max(growth, high - before);
        cat.reset();
        state.ResumeTiming();
    }
    state.counters["baseline_MiB"] = double(before) / 1024;
    state.counters["peak_rss_MiB"] = double(peak) / 1024;
    state.counters["growth_MiB"] = double(growth) / 1024;
}
BENCHMARK(BM_LargePagePeak)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// The reference for the peak above: the same page fetched, then read as
// one document by the on-demand parser, every value visited, as the reader
// did before it cut pages into elements. Its growth is what reading a page
// whole adds to the text: the parser's buffers, sized by the page.
void BM_LargePageWholeDocumentPeak(benchmark::State& state) {
    generate(LARGE_PAGE, LARGE_PAGE + 1000);
    auto client = quillmoor::http::Client::create({});
    if (!client) std::abort();
    long growth = 0, size = 0;
    for (auto _ : state) {
        state.PauseTiming();
        malloc_trim(0);
        long before = quillmoor::bench::status_kib("VmRSS:");
        quillmoor::bench::reset_peak();
        state.ResumeTiming();
        quillmoor::http::Request request;
        request.method = "POST";
        request.url = fake().url("/2/files/list_folder");
        request.headers = {{"Authorization", "Bearer at-bench"}, {"Content-Type", "application/json"}};
        request.body = std::string(R"({"path":"","recursive":true})");
        auto answer = quillmoor::support::block_on(runtime(), client->send(std::move(request)));
        if (!answer || answer->status != 200) std::abort();
        namespace reader = cloud::page_reader;
        bool read = reader::read_document(
            answer->body, [](std::string_view, reader::Value value) { return reader::skip_checked(value, 1); });
        if (!read) std::abort();
        state.PauseTiming();
        size = static_cast<long>(answer->body.size());
        growth = std::max(growth, quillmoor::bench::status_kib("VmHWM:") - before);
        state.ResumeTiming();
    }
    state.counters["page_MiB"] = double(size) / (1024 * 1024);
    state.counters["growth_MiB"] = double(growth) / 1024;
}
BENCHMARK(BM_LargePageWholeDocumentPeak)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
