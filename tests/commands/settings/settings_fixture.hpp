#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cloud/interval_channel.hpp"
#include "commands/command_registry.hpp"
#include "commands/hotkey_registrar.hpp"
#include "helpers/recording_emitter.hpp"
#include "helpers/temp_dir.hpp"
#include "mcp/server/server_state.hpp"
#include "persistence/db/database.hpp"
#include "persistence/db/sql_value.hpp"
#include "support/runtime.hpp"

namespace quillmoor::testing {

// Stands in for the shell's shortcut layer: refuses the accelerators it is
// told to and, like the real one, registers the previous shortcut again
// when the system refuses a new one.
class FakeRegistrar final : public global_shortcut::GlobalShortcutRegistrar {
public:
    std::expected<void, std::string> check(std::string_view accelerator) override;
    std::expected<void, std::string> replace(std::string_view accelerator) override;
    bool can_grab() const override { return m_grabbable; }
    // A session without an X11 display: nothing can be grabbed.
    void lose_display() { m_grabbable = false; }

    void refuse_to_parse(std::string accelerator);
    void refuse_to_register(std::string accelerator);
    std::optional<std::string> active() const;
    // Every accelerator replace() was asked for, in order.
    std::vector<std::string> requested() const;

private:
    mutable std::mutex m_mutex;
    std::set<std::string> m_unparsable;
    std::set<std::string> m_refused;
    std::optional<std::string> m_active;
    std::vector<std::string> m_requested;
    bool m_grabbable = true;
};

// A catalogue, the settings commands and every shared object they take.
// The read pool holds one connection with a short wait, so a test can hold
// it to make the commands' reads fail.
class SettingsTest : public ::testing::Test {
protected:
    SettingsTest();

    // Runs a command and waits for its answer.
    CommandOutput call(std::string_view name, support::json::Json args = support::json::Json::object());
    // The JSON text of a successful answer; the failure text otherwise.
    std::string answer_text(std::string_view name, support::json::Json args = support::json::Json::object());

    // The raw stored value of a key: nullopt without a row.
    std::optional<persistence::SqlValue> stored(std::string_view key);
    // The stored text of a key, "<none>" without a row, "<null>" for NULL.
    std::string stored_text(std::string_view key);
    void store(std::string_view key, const persistence::SqlValue& value);
    // Every insert or delete of `key` fails with "settings are locked".
    void lock_key(std::string_view key);
    // Runs sql on the writer, failing the test on an error.
    void exec(std::string_view sql);

    // Runs `f` while the only read connection is checked out.
    template <class F> auto without_read_connection(F&& f) {
        std::optional<decltype(f())> out;
        auto held = m_db->with_connection([&](persistence::Connection&) -> std::expected<void, std::string> {
            out.emplace(f());
            return {};
        });
        EXPECT_TRUE(held) << held.error();
        return std::move(*out);
    }

    persistence::store::Database& db() { return *m_db; }

    TempDir m_dir;
    std::shared_ptr<persistence::store::Database> m_db;
    std::shared_ptr<RecordingEmitter> m_events = std::make_shared<RecordingEmitter>();
    std::shared_ptr<FakeRegistrar> m_registrar = std::make_shared<FakeRegistrar>();
    std::shared_ptr<cloud::IntervalChannel> m_interval = cloud::IntervalChannel::create(600);
    std::shared_ptr<mcp::server::McpServerState> m_mcp = std::make_shared<mcp::server::McpServerState>();
    support::Runtime m_runtime{2, 1};
    std::shared_ptr<SharedState> m_state = std::make_shared<SharedState>();
    std::unique_ptr<CommandRegistry> m_registry;
};

// The one text a pool failure of this fixture answers.
inline constexpr const char* POOL_FAILURE = "Connection pool error: timed out waiting for connection";
inline constexpr const char* LOCKED = "settings are locked";

} // namespace quillmoor::testing
