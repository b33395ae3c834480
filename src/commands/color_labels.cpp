/*
 * Registers the colour-label commands in three groups: reads, edits of labels, and assignments of
 * labels to files. Reads run on a catalogue connection and answer directly. Changes go through a
 * Changer, which runs the store call on the writer and sends the change event only if the call
 * succeeded. The bodies are all added as catalogue commands, so they run on the blocking pool, and
 * they decode their arguments before they ask for shared state, so a bad argument is reported
 * first.
 */
#include "commands/color_labels.hpp"

#include <array>
#include <cstdint>
#include <vector>

#include "commands/answer.hpp"
#include "commands/catalogue_read.hpp"
#include "commands/command_registry.hpp"
#include "persistence/db/database.hpp"
#include "persistence/labels/color_labels.hpp"
#include "support/events.hpp"

namespace quillmoor::commands {

namespace color_labels {

// Uses the enumerator's value as an index, so NAMES must keep the order of ChangeKind and grow
// with it: Created is 0 and gives "created", Assignment is 5 and gives "assignment".
std::string_view to_text(ChangeKind kind) {
    static constexpr std::array<std::string_view, 6> NAMES = {"created",   "renamed", "recolored",
                                                              "reordered", "deleted", "assignment"};
    return NAMES[static_cast<std::size_t>(kind)];
}

// The JSON library finds this overload through the event's namespace when emit_change builds an
// OrderedJson from the event, so it must stay in the same namespace as ColorLabelsChanged.
void to_json(support::json::OrderedJson& j, const ColorLabelsChanged& event) {
    j = support::json::OrderedJson{{"changeType", to_text(event.change_type)}};
}

void emit_change(events::EventEmitter& app, ChangeKind kind) {
    (void)app.emit(COLOR_LABELS_CHANGED, support::json::OrderedJson(ColorLabelsChanged{kind}));
}

} // namespace color_labels

namespace {

using color_labels::ChangeKind;
using persistence::Connection;
using persistence::store::Database;
namespace store = persistence::color_labels;
using Ids = std::vector<std::int64_t>;

// The catalogue and the event sink a changing command needs.
struct Changer {
    // Both members share ownership, so the catalogue and the event sink stay alive for as long as
    // the change runs.
    std::shared_ptr<Database> db;
    std::shared_ptr<events::EventEmitter> app;

    // Runs the change on the writer; after it succeeded and the writer is
    // free again, announces it, then answers.
    template <class F> CommandOutput change(ChangeKind kind, F&& write) const {
        auto result = db->with_connection_mut(std::forward<F>(write));
        // A failed change announces nothing, since listeners would read again for no reason; its
        // error still reaches the caller through the answer.
        if (result) color_labels::emit_change(*app, kind);
        return answer(result);
    }
};

// Both objects are looked up before a write begins, so if either is missing the command stops with
// the catalogue untouched, not after a change that could no longer be announced.
std::expected<Changer, std::string> changer(const CommandCall& call) {
    auto db = call.state<Database>("db");
    if (!db) return std::unexpected(db.error());
    auto app = call.state<events::EventEmitter>("app");
    if (!app) return std::unexpected(app.error());
    return Changer{*db, *app};
}

void register_label_reads(CommandRegistry& registry) {
    add_catalogue_read(registry, "get_color_labels", [](Connection& c) { return store::get_color_labels(c); });
    add_catalogue_read(registry, "get_color_labels_with_counts",
                       [](Connection& c) { return store::get_color_labels_with_counts(c); });
    // add_catalogue_read serves only commands without arguments, so this command and the next
    // decode theirs and fetch the database themselves.
    registry.add_catalogue("get_file_color_labels", [](CommandCall call) -> asio::awaitable<CommandOutput> {
        CO_TRY_ASSIGN(auto file_ids, call.arg<Ids>("fileIds"));
        CO_TRY_ASSIGN(auto db, call.state<Database>("db"));
        // The lambda may hold file_ids by reference because the finished result is needed right
        // here, with no suspension in between.
        co_return answer_keyed_by_id(
            db->with_connection([&](Connection& c) { return store::get_file_color_labels(c, file_ids); }));
    });
    registry.add_catalogue("get_color_label_file_count", [](CommandCall call) -> asio::awaitable<CommandOutput> {
        CO_TRY_ASSIGN(auto label_id, call.arg<std::int64_t>("labelId"));
        CO_TRY_ASSIGN(auto db, call.state<Database>("db"));
        co_return answer(
            db->with_connection([&](Connection& c) { return store::get_color_label_file_count(c, label_id); }));
    });
}

// Each body below captures nothing and takes its call by value, so the task owns what it reads
// even after the dispatch that started it has returned.
void register_label_edits(CommandRegistry& registry) {
    registry.add_catalogue("create_color_label", [](CommandCall call) -> asio::awaitable<CommandOutput> {
        CO_TRY_ASSIGN(auto name, call.arg<std::string>("name"));
        CO_TRY_ASSIGN(auto color_key, call.arg<std::string>("colorKey"));
        CO_TRY_ASSIGN(auto run, changer(call));
        co_return run.change(ChangeKind::Created,
                             [&](Connection& c) { return store::create_color_label(c, name, color_key); });
    });
    registry.add_catalogue("rename_color_label", [](CommandCall call) -> asio::awaitable<CommandOutput> {
        CO_TRY_ASSIGN(auto label_id, call.arg<std::int64_t>("labelId"));
        CO_TRY_ASSIGN(auto new_name, call.arg<std::string>("newName"));
        CO_TRY_ASSIGN(auto run, changer(call));
        co_return run.change(ChangeKind::Renamed,
                             [&](Connection& c) -> store::TextResult<models::color_label::RenameColorLabelResult> {
                                 // The store yields the bare label, which is wrapped to give the
                                 // answer its own shape. On failure TRY leaves the lambda with the
                                 // store's error, which differs in type from the wrapped label, so
                                 // the lambda has to name its return type.
                                 auto label = TRY(store::rename_color_label(c, label_id, new_name));
                                 return models::color_label::RenameColorLabelResult{std::move(label)};
                             });
    });
    registry.add_catalogue("recolor_color_label", [](CommandCall call) -> asio::awaitable<CommandOutput> {
        CO_TRY_ASSIGN(auto label_id, call.arg<std::int64_t>("labelId"));
        CO_TRY_ASSIGN(auto color_key, call.arg<std::string>("colorKey"));
        CO_TRY_ASSIGN(auto run, changer(call));
        co_return run.change(ChangeKind::Recolored,
                             [&](Connection& c) { return store::recolor_color_label(c, label_id, color_key); });
    });
    registry.add_catalogue("reorder_color_labels", [](CommandCall call) -> asio::awaitable<CommandOutput> {
        CO_TRY_ASSIGN(auto ordered_ids, call.arg<Ids>("orderedIds"));
        CO_TRY_ASSIGN(auto run, changer(call));
        // The whole order goes to the store in one call, so one event follows however many ids
        // were sent.
        co_return run.change(ChangeKind::Reordered,
                             [&](Connection& c) { return store::reorder_color_labels(c, ordered_ids); });
    });
    registry.add_catalogue("delete_color_label", [](CommandCall call) -> asio::awaitable<CommandOutput> {
        CO_TRY_ASSIGN(auto label_id, call.arg<std::int64_t>("labelId"));
        CO_TRY_ASSIGN(auto run, changer(call));
        co_return run.change(ChangeKind::Deleted,
                             [&](Connection& c) { return store::delete_color_label(c, label_id); });
    });
}

// Setting and clearing both announce Assignment, so a listener cannot tell them apart from the
// event and has to read the assignments again. The list of files is handled in one store call:
// labelling 3 files sends one event, not 3.
void register_label_assignments(CommandRegistry& registry) {
    registry.add_catalogue("set_file_color_label", [](CommandCall call) -> asio::awaitable<CommandOutput> {
        CO_TRY_ASSIGN(auto file_ids, call.arg<Ids>("fileIds"));
        CO_TRY_ASSIGN(auto label_id, call.arg<std::int64_t>("labelId"));
        CO_TRY_ASSIGN(auto run, changer(call));
        co_return run.change(ChangeKind::Assignment,
                             [&](Connection& c) { return store::set_file_color_label(c, file_ids, label_id); });
    });
    registry.add_catalogue("clear_file_color_label", [](CommandCall call) -> asio::awaitable<CommandOutput> {
        CO_TRY_ASSIGN(auto file_ids, call.arg<Ids>("fileIds"));
        CO_TRY_ASSIGN(auto run, changer(call));
        co_return run.change(ChangeKind::Assignment,
                             [&](Connection& c) { return store::clear_file_color_label(c, file_ids); });
    });
}

} // namespace

// The groups add 4 reads, 5 edits and 2 assignments, eleven names in all. Call this once per
// registry, because adding a name that is already in the table fails its VERIFY.
void register_color_label_commands(CommandRegistry& registry) {
    register_label_reads(registry);
    register_label_edits(registry);
    register_label_assignments(registry);
}

} // namespace quillmoor::commands
