// The interface's tab session and pane layout, loaded and saved as wholes.

#include <vector>

#include "commands/settings_common.hpp"
#include "commands/settings_parts.hpp"
#include "models/tab.hpp"
#include "persistence/tabs/tabs.hpp"

namespace quillmoor::commands::settings {

namespace {

asio::awaitable<CommandOutput> load_tab_session(CommandCall call) {
    CO_TRY_ASSIGN(auto db, call.state<Database>("db"));
    CO_TRY_ASSIGN(auto tabs, persistence::tabs::load_tabs(*db));
    // Starts as an array, so a session without tabs answers [] and not null.
    OrderedJson answer = OrderedJson::array();
    for (const auto& tab : tabs) answer.push_back(tab);
    co_return answer;
}

// The whole list is decoded before save_tabs is called, so an argument that does not decode ends
// the command with the stored session untouched.
asio::awaitable<CommandOutput> save_tab_session(CommandCall call) {
    CO_TRY_ASSIGN(auto db, call.state<Database>("db"));
    CO_TRY_ASSIGN(auto tabs, call.arg<std::vector<models::TabSnapshot>>("tabs"));
    CO_TRY_VOID(persistence::tabs::save_tabs(*db, tabs));
    co_return nullptr;
}

asio::awaitable<CommandOutput> load_pane_state(CommandCall call) {
    CO_TRY_ASSIGN(auto db, call.state<Database>("db"));
    CO_TRY_ASSIGN(auto pane, persistence::tabs::load_pane_state(*db));
    // A missing pane state is a normal answer, null, and not an error. Both branches are spelled
    // as OrderedJson because the conditional operator needs one common type.
    co_return pane ? OrderedJson(*pane) : OrderedJson(nullptr);
}

// The argument's key is "paneState", in camel case; it must match what the interface sends. As
// with the tabs, decoding comes before the write.
asio::awaitable<CommandOutput> save_pane_state(CommandCall call) {
    CO_TRY_ASSIGN(auto db, call.state<Database>("db"));
    CO_TRY_ASSIGN(auto pane, call.arg<models::PaneStateSnapshot>("paneState"));
    CO_TRY_VOID(persistence::tabs::save_pane_state(*db, pane));
    co_return nullptr;
}

} // namespace

void register_tab_session_commands(CommandRegistry& registry) {
    registry.add_catalogue("load_tab_session", load_tab_session);
    registry.add_catalogue("save_tab_session", save_tab_session);
    registry.add_catalogue("load_pane_state", load_pane_state);
    registry.add_catalogue("save_pane_state", save_pane_state);
}

} // namespace quillmoor::commands::settings
