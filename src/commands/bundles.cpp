/*
 * Answers two commands about application bundles by decoding the call's arguments and passing them
 * to the bundle readers; both bodies are plain synchronous functions added through add_catalogue,
 * so their disk reads happen on the blocking pool.
 */
#include "commands/bundles.hpp"

#include "commands/answer.hpp"
#include "commands/command_registry.hpp"
#include "commands/preview_places.hpp"
#include "indexer/walker/entries.hpp"
#include "previews/bundles/bundle_info.hpp"
#include "previews/bundles/bundle_listing.hpp"

namespace quillmoor::commands {

namespace {

CommandOutput get_bundle_info(const CommandCall& call) {
    auto bundle = TRY(call.arg<std::string>("bundlePath"));
    auto places = TRY(call.state<PreviewPlaces>("app"));
    return answer(previews::bundles::get_bundle_info(bundle, places->app_data_dir));
}

// Nested bundles are told apart by the walker's own rule, as the index does.
CommandOutput browse_bundle_contents(const CommandCall& call) {
    auto bundle = TRY(call.arg<std::string>("bundlePath"));
    // A missing or null subPath decodes to an empty optional and is passed on as such, not
    // refused.
    auto sub_path = TRY(call.arg<std::optional<std::string>>("subPath"));
    return answer(previews::bundles::browse_bundle_contents(bundle, sub_path, indexer::walker::is_macos_bundle));
}

} // namespace

void register_bundle_commands(CommandRegistry& registry) {
    registry.add_catalogue("get_bundle_info", get_bundle_info);
    registry.add_catalogue("browse_bundle_contents", browse_bundle_contents);
}

} // namespace quillmoor::commands
