/*
 * Connects the tag commands to the tag store. Each handler follows one path: read the arguments,
 * turn wire ids into row ids, fetch the shared database, run one store function on a connection,
 * and wrap its result as the command's answer. A missing or malformed argument ends the command
 * with its error before a connection is taken. The handlers keep no state of their own between
 * calls.
 */
#include "commands/tags.hpp"

#include <cstdint>
#include <vector>

#include "commands/answer.hpp"
#include "commands/catalogue_read.hpp"
#include "commands/command_registry.hpp"
#include "models/ids.hpp"
#include "persistence/db/database.hpp"
#include "persistence/tags/tags.hpp"

namespace quillmoor::commands {

namespace {

using persistence::Connection;
using persistence::store::Database;
namespace tags = persistence::tags;
using WireIds = std::vector<models::UnsignedWireId>;

// Tag commands take their ids unsigned, as the page always sent them.
std::vector<std::int64_t> row_ids(const WireIds& wire) {
    // Converts one for one: order and duplicates are kept, and an empty list stays empty.
    std::vector<std::int64_t> ids;
    ids.reserve(wire.size());
    for (auto id : wire) ids.push_back(models::row_id_from_wire(id));
    return ids;
}

// The store calls run on the command's task, which the registry puts on the
// blocking pool: reads on a pooled connection, changes on the writer under its lock.

void register_tag_reads(CommandRegistry& registry) {
    add_catalogue_read(registry, "get_tags", [](Connection& c) { return tags::get_tags(c); });
    add_catalogue_read(registry, "get_tags_with_counts", [](Connection& c) { return tags::get_tags_with_counts(c); });
    // Registered by hand because it takes an argument, while the reads given to add_catalogue_read
    // need only the connection. The handlers here capture nothing, and the call is a by-value
    // parameter, so all they use after a suspension lives in the coroutine frame.
    registry.add_catalogue("get_file_tags", [](CommandCall call) -> asio::awaitable<CommandOutput> {
        CO_TRY_ASSIGN(auto wire_file_ids, call.arg<WireIds>("fileIds"));
        auto file_ids = row_ids(wire_file_ids);
        CO_TRY_ASSIGN(auto db, call.state<Database>("db"));
        // The result is keyed by id, unlike the plain answers of the other commands. The inner
        // lambda may capture the ids by reference because its result is needed before this handler
        // returns.
        co_return answer_keyed_by_id(
            db->with_connection([&](Connection& c) { return tags::get_file_tags(c, file_ids); }));
    });
    // The return type is spelled out so that the answer is a string, whatever type the store
    // function itself returns.
    add_catalogue_read(registry, "get_tag_filter_mode", [](Connection& c) -> persistence::DbResult<std::string> {
        return tags::get_tag_filter_mode(c);
    });
}

void register_tag_edits(CommandRegistry& registry) {
    // A change has to go through with_connection_mut, which gives the writer; with_connection is
    // for reads.
    registry.add_catalogue("create_tag", [](CommandCall call) -> asio::awaitable<CommandOutput> {
        CO_TRY_ASSIGN(auto name, call.arg<std::string>("name"));
        CO_TRY_ASSIGN(auto db, call.state<Database>("db"));
        co_return answer(db->with_connection_mut([&](Connection& c) { return tags::create_tag(c, name); }));
    });
    registry.add_catalogue("rename_tag", [](CommandCall call) -> asio::awaitable<CommandOutput> {
        // Arguments are checked in the order they are read, so a call with both a bad tagId and a
        // bad newName reports the tagId.
        CO_TRY_ASSIGN(auto wire_tag_id, call.arg<models::UnsignedWireId>("tagId"));
        auto tag_id = models::row_id_from_wire(wire_tag_id);
        CO_TRY_ASSIGN(auto new_name, call.arg<std::string>("newName"));
        CO_TRY_ASSIGN(auto db, call.state<Database>("db"));
        co_return answer(db->with_connection_mut([&](Connection& c) { return tags::rename_tag(c, tag_id, new_name); }));
    });
    registry.add_catalogue("delete_tag", [](CommandCall call) -> asio::awaitable<CommandOutput> {
        CO_TRY_ASSIGN(auto wire_tag_id, call.arg<models::UnsignedWireId>("tagId"));
        auto tag_id = models::row_id_from_wire(wire_tag_id);
        CO_TRY_ASSIGN(auto db, call.state<Database>("db"));
        co_return answer(db->with_connection_mut([&](Connection& c) { return tags::delete_tag(c, tag_id); }));
    });
    registry.add_catalogue("set_tag_filter_mode", [](CommandCall call) -> asio::awaitable<CommandOutput> {
        CO_TRY_ASSIGN(auto mode, call.arg<std::string>("mode"));
        CO_TRY_ASSIGN(auto db, call.state<Database>("db"));
        co_return answer(db->with_connection_mut([&](Connection& c) { return tags::set_tag_filter_mode(c, mode); }));
    });
}

void register_tag_assignments(CommandRegistry& registry) {
    registry.add_catalogue("apply_tags", [](CommandCall call) -> asio::awaitable<CommandOutput> {
        // Both lists are read and converted before the database is fetched, which keeps that work
        // outside the writer's lock.
        CO_TRY_ASSIGN(auto wire_file_ids, call.arg<WireIds>("fileIds"));
        auto file_ids = row_ids(wire_file_ids);
        CO_TRY_ASSIGN(auto wire_tag_ids, call.arg<WireIds>("tagIds"));
        auto tag_ids = row_ids(wire_tag_ids);
        CO_TRY_ASSIGN(auto db, call.state<Database>("db"));
        // One store call takes both lists, so the whole assignment happens under a single hold of
        // the writer. The two lists have the same type: swapping them would still compile and
        // would treat file ids as tag ids.
        co_return answer(
            db->with_connection_mut([&](Connection& c) { return tags::apply_tags(c, file_ids, tag_ids); }));
    });
    registry.add_catalogue("remove_tags", [](CommandCall call) -> asio::awaitable<CommandOutput> {
        CO_TRY_ASSIGN(auto wire_file_ids, call.arg<WireIds>("fileIds"));
        auto file_ids = row_ids(wire_file_ids);
        CO_TRY_ASSIGN(auto wire_tag_ids, call.arg<WireIds>("tagIds"));
        auto tag_ids = row_ids(wire_tag_ids);
        CO_TRY_ASSIGN(auto db, call.state<Database>("db"));
        // The same order as in apply_tags, files first and then tags; the compiler cannot catch a
        // swap here either.
        co_return answer(
            db->with_connection_mut([&](Connection& c) { return tags::remove_tags(c, file_ids, tag_ids); }));
    });
}

} // namespace

void register_tag_commands(CommandRegistry& registry) {
    register_tag_reads(registry);
    register_tag_edits(registry);
    register_tag_assignments(registry);
}

} // namespace quillmoor::commands
