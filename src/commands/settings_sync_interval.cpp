// The background-sync interval in minutes. A change is stored, handed to the
// running scheduler through the interval channel, then broadcast.

#include <algorithm>

#include <fmt/format.h>

#include "cloud/interval_channel.hpp"
#include "commands/settings_common.hpp"
#include "commands/settings_parts.hpp"
#include "commands/settings_startup.hpp"

namespace quillmoor::commands::settings {

namespace {

// Used when nothing is stored or the stored text is not a number.
constexpr std::uint32_t DEFAULT_MINUTES = 10;
constexpr std::uint32_t MIN_MINUTES = 5;
constexpr std::uint32_t MAX_MINUTES = 60;

} // namespace

// Only a failed read is an error; a missing key and unreadable text both give 10. The range is not
// checked here, so a stored "90" comes back as 90.
std::expected<std::uint32_t, std::string> read_sync_interval_minutes(const Database& db) {
    auto text = TRY(persistence::settings::read_key(db, "sync_interval_minutes"));
    if (!text) return DEFAULT_MINUTES;
    return persistence::settings::parse_integer<std::uint32_t>(*text).value_or(DEFAULT_MINUTES);
}

std::uint64_t startup_sync_period_seconds(const Database& db) {
    auto minutes = read_sync_interval_minutes(db).value_or(DEFAULT_MINUTES);
    // Clamps before converting, so a stored 2 gives 300 seconds and 90 gives 3600. A failed read
    // has already become 10 minutes, or 600 seconds. Widening to 64 bits comes before the
    // multiplication.
    return std::uint64_t{std::clamp(minutes, MIN_MINUTES, MAX_MINUTES)} * 60;
}

namespace {

asio::awaitable<CommandOutput> get_sync_interval(CommandCall call) {
    CO_TRY_ASSIGN(auto db, call.state<Database>("db"));
    CO_TRY_ASSIGN(auto minutes, read_sync_interval_minutes(*db));
    co_return minutes;
}

// Without a running scheduler (test mode) the channel send is skipped.
asio::awaitable<CommandOutput> set_sync_interval(CommandCall call) {
    // All the state and the argument are fetched before the write, so a call that lacks one of
    // them changes nothing.
    CO_TRY_ASSIGN(auto db, call.state<Database>("db"));
    CO_TRY_ASSIGN(auto app, call.state<events::EventEmitter>("app"));
    CO_TRY_ASSIGN(auto channel, call.state<cloud::IntervalChannel>("intervalTx"));
    CO_TRY_ASSIGN(auto minutes, call.arg<std::uint32_t>("minutes"));
    // Both ends are allowed: 5 and 60 pass, 4 and 61 are refused before anything is stored.
    if (minutes < MIN_MINUTES || minutes > MAX_MINUTES)
        co_return std::unexpected(std::string("Sync interval must be between 5 and 60 minutes"));
    // Stored first: if the write fails, neither the scheduler nor the interface hears of the new
    // value.
    CO_TRY_VOID(persistence::settings::write_key(*db, "sync_interval_minutes", fmt::format("{}", minutes)));
    // The channel carries seconds and the broadcast minutes: 15 is sent as 900 here and as 15
    // below.
    channel->send(std::uint64_t{minutes} * 60);
    broadcast(*app, "sync-interval-changed", minutes);
    co_return nullptr;
}

} // namespace

void register_sync_interval_commands(CommandRegistry& registry) {
    registry.add_catalogue("get_sync_interval", get_sync_interval);
    registry.add_catalogue("set_sync_interval", set_sync_interval);
}

} // namespace quillmoor::commands::settings
