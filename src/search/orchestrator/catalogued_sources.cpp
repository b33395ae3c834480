#include "search/orchestrator/catalogued_sources.hpp"

#include <map>
#include <optional>
#include <string>

#include "models/source.hpp"
#include "persistence/sources/sources.hpp"
#include "search/orchestrator/log.hpp"
#include "search/orchestrator/search_orchestrator.hpp"
#include "support/runtime.hpp"

namespace quillmoor::search::orchestrator {

namespace {

using models::source::Source;
using Roots = std::map<std::string, std::string>; // search id -> root

// The local sources that should be searchable now, by search id; nothing
// when the catalogue cannot be read (logged).
asio::awaitable<std::optional<Roots>> searchable_roots(const persistence::store::Database& db,
                                                       support::Runtime& runtime) {
    auto job = [db] { return persistence::sources::get_sources(db); };
    auto reading = runtime.run_blocking(std::move(job));
    auto sources = co_await std::move(reading);
    if (!sources) {
        logger()->warn("Failed to read sources for content search: {}", sources.error());
        co_return std::nullopt;
    }
    Roots roots;
    for (const Source& source : *sources)
        if (source.local() && source.sync_status != models::source::SyncStatus::Removing)
            roots.emplace(std::to_string(source.id), source.local()->path);
    co_return roots;
}

asio::awaitable<void> register_one(SearchOrchestrator& orchestrator, std::string id, std::string root) {
    auto registering = orchestrator.register_source(std::move(id), std::move(root));
    auto registered = co_await std::move(registering);
    if (!registered) logger()->warn("Warning: Failed to register source with search: {}", registered.error().display());
}

} // namespace

// The second read closes the race with a removal: "remove_source" stores
// "removing" before it takes the root out, so a removal whose own step ran
// before our registration is seen as "removing" by then, and its root is
// taken out here.
asio::awaitable<void> register_catalogued_sources(std::shared_ptr<SearchOrchestrator> orchestrator,
                                                  persistence::store::Database db, support::Runtime& runtime) {
    auto reading = searchable_roots(db, runtime);
    auto roots = co_await std::move(reading);
    if (!roots || roots->empty()) co_return;
    for (const auto& [id, root] : *roots) {
        auto registering = register_one(*orchestrator, id, root);
        co_await std::move(registering);
    }
    auto rereading = searchable_roots(db, runtime);
    auto still = co_await std::move(rereading);
    for (const auto& [id, root] : *roots) {
        if (!still || still->contains(id)) continue;
        auto removing = orchestrator->remove_source(id);
        auto removed = co_await std::move(removing);
        if (!removed) logger()->warn("Warning: Failed to remove source from search: {}", removed.error().display());
    }
    logger()->info("Registered {} local source(s) for content search", roots->size());
}

} // namespace quillmoor::search::orchestrator
