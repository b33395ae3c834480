#pragma once

// Making the catalogued local sources searchable by content when the
// application starts: the orchestrator's registry of roots lives in memory
// only, so without this step hits in them would reach no source after a
// restart.

#include <memory>

#include <asio/awaitable.hpp>

#include "persistence/db/database.hpp"

namespace quillmoor::support {
class Runtime;
}

namespace quillmoor::search::orchestrator {

class SearchOrchestrator;

// Registers every local source that is not being removed, under its id as
// decimal text. A source removed while this runs is taken out again, so a
// late registration never outlives the removal. Failures are logged only.
asio::awaitable<void> register_catalogued_sources(std::shared_ptr<SearchOrchestrator> orchestrator,
                                                  persistence::store::Database db, support::Runtime& runtime);

} // namespace quillmoor::search::orchestrator
