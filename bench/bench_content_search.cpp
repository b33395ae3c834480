// "content_search" through the command table over a folder of 10,000 text
// documents indexed by Tracker's files miner, beside `tracker3 search` of
// the same word against the same miner in the same run. The miner runs on a
// private bus; the documents are written below the build folder (the miner
// ignores the temporary folder) and indexed once per run.
// Run by hand: quillmoor_bench --benchmark_filter=content_search
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <glib.h>

#include "commands/command_registry.hpp"
#include "commands/search.hpp"
#include "helpers/catalogue.hpp"
#include "helpers/tracker_miner.hpp"
#include "search/orchestrator/search_orchestrator.hpp"
#include "support/runtime.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quillmoor;

constexpr std::size_t DOCUMENTS = 10'000;
constexpr std::size_t WORD_EVERY = 20; // the searched word is in 500 of the documents
constexpr const char* WORD = "glimmerwort";
constexpr int MAX_RESULTS = 50;

std::string document_text(std::size_t i) {
    static const char* WORDS[] = {"catalogue ", "folder ", "index ", "quill ", "moor ", "listing ", "stream ", "\n"};
    std::string text;
    std::uint32_t seed = static_cast<std::uint32_t>(i);
    while (text.size() < 2048) {
        seed = seed * 1664525u + 1013904223u;
        text += WORDS[(seed >> 16) % 8];
    }
    if (i % WORD_EVERY == 0) text += WORD;
    return text + "\n";
}

fs::path build_folder() { return fs::canonical("/proc/self/exe").parent_path(); }

// The documents, the miner that indexed them and a command table whose
// "content_search" reaches that miner.
struct IndexedDocuments {
    quillmoor::testing::TempDir folder{build_folder()};
    std::unique_ptr<quillmoor::testing::TrackerMiner> miner;
    support::Runtime runtime{4, 4};
    quillmoor::testing::TempCatalogue catalogue;
    std::shared_ptr<SharedState> state = std::make_shared<SharedState>();
    std::unique_ptr<CommandRegistry> registry;

    IndexedDocuments() {
        for (std::size_t i = 0; i < DOCUMENTS; ++i) {
            auto file = folder / fmt::format("d{:02}/doc{:05}.txt", i / 1000, i);
            fs::create_directories(file.parent_path());
            std::ofstream(file) << document_text(i);
        }
        miner = std::make_unique<quillmoor::testing::TrackerMiner>(std::vector{folder.path()});
        if (!miner->wait_indexed(folder.path(), DOCUMENTS, std::chrono::minutes(30)))
            throw std::runtime_error("the miner did not index the documents");
        auto provider = std::make_shared<search::tracker::TrackerProvider>(
            runtime, search::tracker::AddedFolders(catalogue.db()), miner->endpoints());
        state->manage(std::make_shared<search::orchestrator::SearchOrchestrator>(provider));
        registry = std::make_unique<CommandRegistry>(runtime, state);
        commands::register_search_commands(*registry);
    }
};

IndexedDocuments& documents() {
    // Made on first use; at exit the miner stops and the documents go.
    static IndexedDocuments shared;
    return shared;
}

void BM_content_search(benchmark::State& state) {
    auto& docs = documents();
    support::json::Json args = {
        {"query", WORD}, {"scopePaths", {docs.folder.path().string()}}, {"maxResults", MAX_RESULTS}};
    std::size_t hits = 0;
    for (auto _ : state) {
        auto answer = invoke_and_wait(*docs.registry, "content_search", args);
        if (!answer) throw std::runtime_error(answer.error());
        hits = (*answer)["results"].size();
    }
    state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_content_search)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_content_search_reference_tracker3(benchmark::State& state) {
    auto& docs = documents();
    auto address = "DBUS_SESSION_BUS_ADDRESS=" + *docs.miner->endpoints().bus_address;
    auto limit = std::to_string(MAX_RESULTS);
    const gchar* argv[] = {"tracker3", "search", "--disable-snippets", "--disable-color", "-l", limit.c_str(),
                           WORD,       nullptr};
    const gchar* envp[] = {address.c_str(), "PATH=/usr/bin:/bin", nullptr};
    std::size_t lines = 0;
    for (auto _ : state) {
        gchar* out = nullptr;
        gint status = 0;
        if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), const_cast<gchar**>(envp), G_SPAWN_SEARCH_PATH_FROM_ENVP,
                          nullptr, nullptr, &out, nullptr, &status, nullptr))
            throw std::runtime_error("tracker3 cannot be run");
        lines = std::count(out, out + std::strlen(out), '\n');
        g_free(out);
    }
    state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_content_search_reference_tracker3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

} // namespace
