// Listing a fake drive of 200,000 entries page by page (2,000 a page, the
// fake on loopback) through the drives' change-paging loop, beside the same
// pages fetched raw with libcurl in the same run, so the figures show what
// the client adds: decoding, checking and turning entries into changes. The
// "ClientPages" rows fetch them through our HTTP client without decoding,
// one request a turn as the paging loop does, which parts the client's share
// from the decoder's; the "PageDecode" rows read one page already fetched,
// the decoder's share alone (per page, on the benchmark's own thread).
// Times and rates are wall time: the work runs on the runtime's threads and
// the fake's, not on the benchmark's own.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include <curl/curl.h>

#include "cloud/cloud_fake.hpp"
#include "cloud/drive/providers.hpp"
#include "cloud/dropbox/pages.hpp"
#include "cloud/graph/pages.hpp"
#include "http/client.hpp"
#include "support/runtime.hpp"

namespace {

namespace cloud = quillmoor::cloud;
using quillmoor::support::Runtime;

constexpr int ENTRIES = 200000;
constexpr int PAGE = 2000;
constexpr const char* TOKEN = "at-bench";

quillmoor::testing::CloudFake& fake() {
    static auto made = [] {
        auto f = std::make_unique<quillmoor::testing::CloudFake>();
        f->accept_tokens({TOKEN});
        f->control("/_fake/generate", {{"count", ENTRIES}, {"page_size", PAGE}});
        return f;
    }();
    return *made;
}

Runtime& runtime() {
    static Runtime r{2, 1};
    return r;
}

// The quoted value after `key` in a JSON text, without parsing the rest.
std::string value_after(const std::string& body, const std::string& key) {
    auto at = body.find("\"" + key + "\": \"");
    if (at == std::string::npos) return {};
    at += key.size() + 5;
    return body.substr(at, body.find('"', at) - at);
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// One raw request on a kept connection; the body comes back as it is.
std::string raw_fetch(CURL* curl, const std::string& url, const std::string* post) {
    std::string body;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    if (post) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, post->c_str());
    } else {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }
    if (curl_easy_perform(curl) != CURLE_OK) std::abort();
    return body;
}

// One request through our client, handed back as the paging loop gets it.
std::string client_fetch(const quillmoor::http::Client& client, std::string url, const std::string* post) {
    quillmoor::http::Request request;
    request.url = std::move(url);
    request.headers = {{"Authorization", "Bearer at-bench"}};
    if (post) {
        request.method = "POST";
        request.headers.push_back({"Content-Type", "application/json"});
        request.body = *post;
    }
    auto answer = quillmoor::support::block_on(runtime(), client.send(std::move(request)));
    if (!answer || answer->status != 200) std::abort();
    return std::move(answer->body);
}

quillmoor::http::Client bench_client() {
    auto client = quillmoor::http::Client::create({});
    if (!client) std::abort();
    return *std::move(client);
}

// Every change page of one provider's drive, as a sync reads them.
void page_through_changes(benchmark::State& state, quillmoor::models::source::CloudProvider provider) {
    fake();
    for (auto _ : state) {
        auto drive = cloud::drive::provider_for(provider).open(TOKEN);
        std::optional<std::string> position;
        std::size_t changes = 0;
        for (bool last = false; !last;) {
            auto page = quillmoor::support::block_on(runtime(), drive->change_page(position));
            if (!page) std::abort();
            changes += page->changes.size();
            position = page->position;
            last = page->last;
        }
        if (changes != ENTRIES + ENTRIES / 1000) std::abort();
    }
    state.counters["entries/s"] = benchmark::Counter(double(ENTRIES) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_DropboxPagingLoop(benchmark::State& state) {
    page_through_changes(state, quillmoor::models::source::CloudProvider::Dropbox);
}
BENCHMARK(BM_DropboxPagingLoop)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

// Dropbox's listing pages followed to the last one; `fetch(url, body)` answers one.
template <class Fetch> void walk_dropbox_pages(Fetch fetch) {
    std::string first = R"({"path":"","recursive":true})";
    std::string body = fetch(fake().url("/2/files/list_folder"), &first);
    while (body.find("\"has_more\": true") != std::string::npos) {
        std::string next = "{\"cursor\":\"" + value_after(body, "cursor") + "\"}";
        body = fetch(fake().url("/2/files/list_folder/continue"), &next);
    }
}

void BM_DropboxRawPages(benchmark::State& state) {
    fake();
    CURL* curl = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Authorization: Bearer at-bench");
    headers = curl_slist_append(headers, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    for (auto _ : state)
        walk_dropbox_pages([&](const std::string& url, const std::string* body) { return raw_fetch(curl, url, body); });
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    state.counters["entries/s"] = benchmark::Counter(double(ENTRIES) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DropboxRawPages)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

void BM_DropboxClientPages(benchmark::State& state) {
    fake();
    auto client = bench_client();
    for (auto _ : state)
        walk_dropbox_pages(
            [&](const std::string& url, const std::string* body) { return client_fetch(client, url, body); });
    state.counters["entries/s"] = benchmark::Counter(double(ENTRIES) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DropboxClientPages)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

void BM_GraphPagingLoop(benchmark::State& state) {
    page_through_changes(state, quillmoor::models::source::CloudProvider::OneDrive);
}
BENCHMARK(BM_GraphPagingLoop)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

// Graph's delta pages followed by their next links; `fetch(url, body)` answers one.
template <class Fetch> void walk_graph_pages(Fetch fetch) {
    std::string url = fake().url("/v1.0/me/drive/root/delta");
    for (;;) {
        std::string body = fetch(url, nullptr);
        url = value_after(body, "@odata.nextLink");
        if (url.empty()) break;
    }
}

void BM_GraphRawPages(benchmark::State& state) {
    fake();
    CURL* curl = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Authorization: Bearer at-bench");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    for (auto _ : state)
        walk_graph_pages([&](const std::string& url, const std::string* body) { return raw_fetch(curl, url, body); });
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    state.counters["entries/s"] = benchmark::Counter(double(ENTRIES) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GraphRawPages)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

void BM_GraphClientPages(benchmark::State& state) {
    fake();
    auto client = bench_client();
    for (auto _ : state)
        walk_graph_pages(
            [&](const std::string& url, const std::string* body) { return client_fetch(client, url, body); });
    state.counters["entries/s"] = benchmark::Counter(double(ENTRIES) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GraphClientPages)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

// The first page of a provider's listing, fetched once.
template <class Walk> std::string first_page(Walk walk) {
    CURL* curl = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Authorization: Bearer at-bench");
    headers = curl_slist_append(headers, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    std::string page;
    walk([&](const std::string& url, const std::string* body) {
        if (page.empty()) page = raw_fetch(curl, url, body);
        return std::string();
    });
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    // As the HTTP client collects it: with room for the parser's padding.
    page.reserve(page.size() + 64);
    return page;
}

template <class Decode> void decode_page(benchmark::State& state, const std::string& page, Decode decode) {
    for (auto _ : state) {
        auto changes = decode(page);
        if (!changes || changes->changes.size() != PAGE) std::abort();
        benchmark::DoNotOptimize(changes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(page.size() * state.iterations()));
    state.counters["entries/s"] = benchmark::Counter(double(PAGE) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_DropboxPageDecode(benchmark::State& state) {
    fake();
    static const std::string page = first_page([](auto fetch) { walk_dropbox_pages(fetch); });
    decode_page(state, page,
                [](const std::string& body) { return cloud::dropbox_api::decode_list_folder_changes(body); });
}
BENCHMARK(BM_DropboxPageDecode)->Unit(benchmark::kMillisecond);

void BM_GraphPageDecode(benchmark::State& state) {
    fake();
    static const std::string page = first_page([](auto fetch) { walk_graph_pages(fetch); });
    decode_page(state, page, [](const std::string& body) { return cloud::graph_api::decode_delta_changes(body); });
}
BENCHMARK(BM_GraphPageDecode)->Unit(benchmark::kMillisecond);

} // namespace
