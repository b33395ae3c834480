/*
 * Lets callers that hold only the database handle save and restore a source's tags and colour
 * labels. Each call borrows a connection from the handle, runs the matching function of the tags
 * or color_labels namespace on it, and passes the outcome through one helper that logs a failure
 * and turns it into text. Nothing is kept here between a save and its restore: the caller holds
 * the list in the meantime.
 */
#include "persistence/tags/source_mappings.hpp"

#include <type_traits>

#include "persistence/labels/color_labels.hpp"
#include "persistence/tags/tags.hpp"
#include "support/log.hpp"

namespace quillmoor::persistence::store {

namespace {

auto logger() { return support::log::get("quillmoor_lib::persistence::store"); }

// The outcome as text, with a failure logged under the operation's name.
template <class T, class E>
std::expected<T, std::string> logged(const char* operation, std::int64_t source_id, std::expected<T, E> result) {
    if (result) {
        // An expected<void> has no value to move out, so that case is split off at compile time;
        // otherwise the template would not build for the restores.
        if constexpr (std::is_void_v<T>)
            return {};
        else
            return std::move(*result);
    }
    auto text = support::display_text(result.error());
    // Logging has to come before the return, which moves the text away.
    logger()->error("{}: source {}: {}", operation, source_id, text);
    return std::unexpected(std::move(text));
}

} // namespace

std::expected<std::vector<models::tag::TagMapping>, std::string> save_tag_mappings_for_source(const Database& db,
                                                                                              std::int64_t source_id) {
    return logged("save_tag_mappings_for_source", source_id,
                  db.with_connection([&](Connection& c) { return tags::save_tag_mappings_for_source(c, source_id); }));
}

std::expected<void, std::string> restore_tag_mappings_for_source(const Database& db, std::int64_t source_id,
                                                                 const std::vector<models::tag::TagMapping>& mappings) {
    // The tags function tests for an empty list too, but by then the writer would already have
    // been taken for nothing.
    if (mappings.empty()) return {};
    return logged("restore_tag_mappings_for_source", source_id, db.with_connection_mut([&](Connection& c) {
        return tags::restore_tag_mappings_for_source(c, source_id, mappings);
    }));
}

std::expected<std::vector<models::color_label::ColorLabelMapping>, std::string>
save_color_label_mappings_for_source(const Database& db, std::int64_t source_id) {
    return logged("save_color_label_mappings_for_source", source_id, db.with_connection([&](Connection& c) {
        return color_labels::save_color_label_mappings_for_source(c, source_id);
    }));
}

std::expected<void, std::string>
restore_color_label_mappings_for_source(const Database& db, std::int64_t source_id,
                                        const std::vector<models::color_label::ColorLabelMapping>& mappings) {
    if (mappings.empty()) return {};
    return logged("restore_color_label_mappings_for_source", source_id, db.with_connection_mut([&](Connection& c) {
        return color_labels::restore_color_label_mappings_for_source(c, source_id, mappings);
    }));
}

} // namespace quillmoor::persistence::store
