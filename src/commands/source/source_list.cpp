// "list_sources", "list_unknown_sources", "rename_source", "source_has_user_metadata" and
// "cancel_indexing": small reads and changes that start no work.

#include <algorithm>

#include "commands/answer.hpp"
#include "commands/command_registry.hpp"
#include "commands/source/source_commands.hpp"
#include "commands/source/source_work.hpp"
#include "indexer/task_manager.hpp"
#include "persistence/sources/sources.hpp"
#include "persistence/sources/write.hpp"
#include "support/utf8.hpp"

namespace quillmoor::commands::source {

namespace {

using persistence::store::Database;
namespace sources = persistence::sources;

constexpr std::size_t MAX_NAME_SCALARS = 100;

// Sources on their way out are no longer shown.
CommandOutput list_sources(const CommandCall& call) {
    auto db = TRY(call.state<Database>("db"));
    auto listed = TRY(sources::get_sources(*db));
    std::erase_if(listed, [](const auto& s) { return s.sync_status == models::source::SyncStatus::Removing; });
    return nlohmann::ordered_json(listed);
}

// Sources of kinds a later version added, for the sidebar to name: no
// command of this version can act on them.
CommandOutput list_unknown_sources(const CommandCall& call) {
    auto db = TRY(call.state<Database>("db"));
    auto out = nlohmann::ordered_json::array();
    for (const auto& s : TRY(sources::get_unknown_sources(*db)))
        out.push_back({{"id", s.id}, {"name", s.name}, {"type", s.type}});
    return out;
}

std::expected<std::string, std::string> checked_name(std::string_view given) {
    auto name = support::utf8::check_name(given, MAX_NAME_SCALARS);
    if (name) TRY(refuse_control_characters(*name));
    if (name) return std::string(*name);
    if (name.error() == support::utf8::NameProblem::TooLong)
        return std::unexpected(fmt::format("Name too long: max {} characters", MAX_NAME_SCALARS));
    return std::unexpected("Source name cannot be empty");
}

CommandOutput rename_source(const CommandCall& call) {
    auto id = TRY(source_id_arg(call, "id"));
    auto name = TRY(checked_name(TRY(call.arg<std::string>("name"))));
    auto db = TRY(call.state<Database>("db"));
    TRY(sources::update_source_name(*db, id, name));
    return nlohmann::ordered_json(TRY(stored_source(*db, id)));
}

CommandOutput source_has_user_metadata(const CommandCall& call) {
    auto id = TRY(source_id_arg(call, "id"));
    auto db = TRY(call.state<Database>("db"));
    return answer(sources::source_has_user_metadata(*db, id));
}

// Answers at once; the run ends through its own cancellation branch.
asio::awaitable<CommandOutput> cancel_indexing(CommandCall call) {
    CO_TRY_ASSIGN(auto id, source_id_arg(call, "id"));
    CO_TRY_ASSIGN(auto tasks, call.state<indexer::task_manager::IndexingTaskManager>("taskManager"));
    tasks->cancel_task(id);
    co_return true;
}

} // namespace

void register_list_commands(CommandRegistry& registry) {
    registry.add_catalogue("list_sources", list_sources);
    registry.add_catalogue("list_unknown_sources", list_unknown_sources);
    registry.add_catalogue("rename_source", rename_source);
    registry.add_catalogue("source_has_user_metadata", source_has_user_metadata);
    registry.add_async("cancel_indexing", cancel_indexing);
}

} // namespace quillmoor::commands::source
