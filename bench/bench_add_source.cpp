// "add_local_source" through the command registry until "indexing-complete",
// on the same generated tree as the index benchmarks: beside BM_index_first
// (the index run alone, same process) it shows what the command and its
// course add. Run by hand: quillmoor_bench --benchmark_filter='add_local_source|index_first'
// (QM_BENCH_INDEX_FILES=1000000 for a million files).
#include <condition_variable>
#include <mutex>
#include <thread>

#include <benchmark/benchmark.h>

#include "commands/command_registry.hpp"
#include "commands/source/source_commands.hpp"
#include "index_bench_support.hpp"
#include "indexer/task_manager.hpp"
#include "indexer/watcher/folder_watcher.hpp"
#include "search/orchestrator/search_orchestrator.hpp"
#include "support/events.hpp"
#include "support/runtime.hpp"

namespace {

using namespace quillmoor;

// Drops every event but notes the end of the first index.
class CompletionEmitter final : public events::EventEmitter {
public:
    std::expected<void, std::string> emit(std::string_view name, const nlohmann::ordered_json&) override {
        if (name == "indexing-complete") {
            std::lock_guard lock(m_mutex);
            m_complete = true;
            m_done.notify_all();
        }
        return {};
    }
    void wait() {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [&] { return m_complete; });
        m_complete = false;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_complete = false;
};

// Content search that accepts every source and finds nothing: the add is
// measured, not the desktop's index.
class NoSearch final : public search::provider::ContentSearchProvider {
public:
    using Void = search::provider::SearchResult<void>;
    asio::awaitable<Void> register_source(std::string, std::string) override { co_return Void{}; }
    asio::awaitable<Void> remove_source(std::string) override { co_return Void{}; }
    asio::awaitable<search::provider::SearchResult<std::vector<search::provider::ContentSearchHit>>>
    search(std::string, search::provider::SearchOptions,
           std::shared_ptr<search::provider::SearchCancellation>) override {
        co_return std::vector<search::provider::ContentSearchHit>{};
    }
    asio::awaitable<search::provider::SearchResult<search::provider::ProviderStatus>> health_check() override {
        co_return search::provider::ProviderStatus::ready();
    }
};

void BM_add_local_source(benchmark::State& state) {
    std::size_t files = bench::index_bench_files();
    bench::index_bench_tree();
    support::Runtime runtime(2, 4);
    auto emitter = std::make_shared<CompletionEmitter>();
    for (auto _ : state) {
        state.PauseTiming();
        auto db = bench::fresh_catalogue("add");
        (void)db.with_connection_mut([](persistence::Connection& c) { return c.execute_batch("DELETE FROM sources"); });
        auto shared = std::make_shared<SharedState>();
        shared->manage(std::make_shared<persistence::store::Database>(db));
        shared->manage<events::EventEmitter>(emitter);
        shared->manage(std::make_shared<indexer::task_manager::IndexingTaskManager>());
        shared->manage(std::make_shared<indexer::watcher::FolderWatcher>(emitter));
        shared->manage(std::make_shared<search::orchestrator::SearchOrchestrator>(std::make_shared<NoSearch>()));
        CommandRegistry registry(runtime, shared);
        commands::source::register_source_commands(registry);
        state.ResumeTiming();

        auto added = invoke_and_wait(registry, "add_local_source", {{"path", bench::index_bench_tree().string()}});
        if (!added || (*added)["type"] != "success") {
            state.SkipWithError("the add was refused");
            break;
        }
        auto id = (*added)["source"]["id"].get<std::int64_t>();
        emitter->wait();

        state.PauseTiming();
        auto stored = db.with_connection(
            [](persistence::Connection& c) { return c.query_value<std::int64_t>("SELECT file_count FROM sources"); });
        if (!stored || static_cast<std::size_t>(*stored) != files) state.SkipWithError("the index is incomplete");
        // The course ends (source count, watch) just after the completion event,
        // outside the timed part.
        while (shared->find<indexer::task_manager::IndexingTaskManager>()->any_run_alive(id)) std::this_thread::yield();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * files));
}
BENCHMARK(BM_add_local_source)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
