// "add_local_source" and "check_source_path": the path checks, then (for the
// add) the new row, its search registration, the first progress event and
// the first index in the background.

#include "commands/source/source_commands.hpp"

#include "commands/command_registry.hpp"
#include "commands/source/local_course.hpp"
#include "commands/source/path_checks.hpp"
#include "commands/source/watches.hpp"
#include "indexer/source_sync/progress_events.hpp"
#include "persistence/sources/write.hpp"
#include "platform/volume_boundary.hpp"
#include "support/utf8.hpp"

namespace quillmoor::commands::source {

namespace {

using models::AddSourceResult;

// The last component of a path, "." parts and trailing '/' ignored; none for
// "/" or a path that ends in "..".
std::optional<std::string_view> last_component(std::string_view path) {
    while (true) {
        while (path.ends_with('/')) path.remove_suffix(1);
        if (path.ends_with("/.") || path == ".") {
            path.remove_suffix(1);
            continue;
        }
        break;
    }
    auto slash = path.rfind('/');
    auto last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (last.empty() || last == "..") return std::nullopt;
    return last;
}

// The given name without white space around it; else the folder's name; else the path.
std::string display_name(const std::optional<std::string>& given, const std::string& path) {
    if (given) {
        auto trimmed = support::utf8::trim_white_space(*given);
        if (!trimmed.empty()) return std::string(trimmed);
    }
    auto last = last_component(path);
    if (last && support::utf8::is_valid_utf8(*last)) return std::string(*last);
    return path;
}

asio::awaitable<CommandOutput> add_local_source(CommandCall call) {
    CO_TRY_ASSIGN(auto sent_path, call.arg<std::string>("path"));
    auto path = without_trailing_slashes(std::move(sent_path));
    CO_TRY_ASSIGN(auto name, call.arg<std::optional<std::string>>("name"));
    CO_TRY_ASSIGN(auto patterns, call.arg<std::optional<std::vector<std::string>>>("ignorePatterns"));
    CO_TRY_ASSIGN(auto work, source_work(call));
    if (name) CO_TRY_VOID(refuse_control_characters(support::utf8::trim_white_space(*name)));

    CO_TRY_ASSIGN(auto objection, validate_local_source_path(path, work.db, read_allow_system_drive_sources(work.db)));
    if (objection) co_return nlohmann::ordered_json(*objection);

    auto ignore_patterns = patterns.value_or(std::vector<std::string>{});
    CO_TRY_ASSIGN(auto added,
                  persistence::sources::insert_local_source(work.db, display_name(name, path), path, ignore_patterns));
    auto registering = register_search_root(work, added.id, path);
    co_await std::move(registering);
    indexer::source_sync::emit_progress(*work.emitter, indexer::source_sync::progress_of(added.id, 0));
    spawn_local_course(work, {CourseKind::FirstIndex, added.id, path, ignore_patterns});
    co_return nlohmann::ordered_json(AddSourceResult::success(std::move(added)));
}

CommandOutput check_source_path(const CommandCall& call) {
    auto path = TRY(call.arg<std::string>("path"));
    auto db = TRY(call.state<persistence::store::Database>("db"));
    auto objection = TRY(validate_local_source_path(path, *db, read_allow_system_drive_sources(*db)));
    return nlohmann::ordered_json(objection.value_or(AddSourceResult::valid()));
}

// The text alone decides: neither the catalogue nor the switch is read.
asio::awaitable<CommandOutput> is_system_drive_root(CommandCall call) {
    CO_TRY_ASSIGN(auto path, call.arg<std::string>("path"));
    co_return volume_boundary::is_system_root(path);
}

} // namespace

void register_add_commands(CommandRegistry& registry) {
    registry.add_catalogue("add_local_source", add_local_source);
    registry.add_catalogue("check_source_path", check_source_path);
    registry.add_async("is_system_drive_root", is_system_drive_root);
}

} // namespace quillmoor::commands::source
