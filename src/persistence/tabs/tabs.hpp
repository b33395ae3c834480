#pragma once

// The saved tab session and split-pane layout (tables `tabs` and
// `pane_state`). Failures are the catalogue error's display text, which the
// commands pass on unchanged; the table constraints are the only validation.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "models/tab.hpp"

namespace quillmoor::persistence::store {
class Database;
}

namespace quillmoor::persistence::tabs {

// Every saved tab in ascending position, on a pooled read connection. A row
// that cannot be read fails the whole load: no partial list.
std::expected<std::vector<models::TabSnapshot>, std::string> load_tabs(const store::Database& db);

// Replaces the whole tab set in one transaction on the writer, inserting in
// the given order; the first failing insert ends the save and the previous
// set stays as it was.
std::expected<void, std::string> save_tabs(const store::Database& db, const std::vector<models::TabSnapshot>& tabs);

// The pane layout row (id 1), or nullopt when the row is missing.
std::expected<std::optional<models::PaneStateSnapshot>, std::string> load_pane_state(const store::Database& db);

// Writes the pane layout row (id 1); a refused value leaves the row unchanged.
std::expected<void, std::string> save_pane_state(const store::Database& db, const models::PaneStateSnapshot& pane);

} // namespace quillmoor::persistence::tabs
