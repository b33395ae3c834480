/*
 * Builds the environment the settings commands run in under test: a new database in a temporary
 * folder, a shortcut registrar whose refusals a test can script, and a command registry over
 * shared state. The constructor fills the state and then registers the commands; tests reach them
 * through call() or answer_text(). The helpers that read and write rows go through
 * with_connection_mut rather than the read pool, so they do not compete for the single read
 * connection. A row that must exist under a lock has to be stored before lock_key() is called.
 */
#include "settings_fixture.hpp"

#include <fmt/format.h>

#include "commands/settings.hpp"

namespace quillmoor::testing {

using persistence::Connection;
using persistence::SqlValue;

// Consults only the scripted set and records nothing, so a rejected accelerator leaves requested()
// and active() unchanged.
std::expected<void, std::string> FakeRegistrar::check(std::string_view accelerator) {
    std::lock_guard lock(m_mutex);
    if (m_unparsable.contains(std::string(accelerator))) return std::unexpected(std::string("unknown key"));
    return {};
}

// Records the attempt before deciding, so requested() also lists refused accelerators. With A
// active and B refused, m_active goes from A to empty and back to A, and the caller gets the
// error.
std::expected<void, std::string> FakeRegistrar::replace(std::string_view accelerator) {
    std::lock_guard lock(m_mutex);
    m_requested.emplace_back(accelerator);
    auto previous = std::exchange(m_active, std::nullopt);
    if (m_refused.contains(std::string(accelerator))) {
        m_active = previous;
        return std::unexpected(std::string("already grabbed by another program"));
    }
    m_active = std::string(accelerator);
    return {};
}

void FakeRegistrar::refuse_to_parse(std::string accelerator) {
    std::lock_guard lock(m_mutex);
    m_unparsable.insert(std::move(accelerator));
}

void FakeRegistrar::refuse_to_register(std::string accelerator) {
    std::lock_guard lock(m_mutex);
    m_refused.insert(std::move(accelerator));
}

std::optional<std::string> FakeRegistrar::active() const {
    std::lock_guard lock(m_mutex);
    return m_active;
}

std::vector<std::string> FakeRegistrar::requested() const {
    std::lock_guard lock(m_mutex);
    return m_requested;
}

namespace {

persistence::store::Database open_small_pool(const TempDir& dir) {
    persistence::PoolSettings pool;
    pool.max_size = 1;
    pool.min_idle = 1;
    // Long enough for the first connection to open on a loaded machine; the
    // tests that hold the only connection wait this long for their timeout.
    pool.connection_timeout = std::chrono::milliseconds(1000);
    auto db = persistence::store::Database::open(dir / "quillmoor.db", pool);
    // This runs inside the fixture's constructor, where ASSERT macros cannot be used; gtest
    // reports the exception as a test failure.
    if (!db) throw std::runtime_error(db.error().display());
    return std::move(*db);
}

} // namespace

// m_dir is declared before m_db, so the folder already exists when the database is opened in it.
SettingsTest::SettingsTest() : m_db(std::make_shared<persistence::store::Database>(open_small_pool(m_dir))) {
    m_state->manage(m_db);
    m_state->manage<events::EventEmitter>(m_events);
    m_state->manage<global_shortcut::GlobalShortcutRegistrar>(m_registrar);
    m_state->manage(m_interval);
    m_state->manage(m_mcp);
    m_registry = std::make_unique<CommandRegistry>(m_runtime, m_state);
    commands::register_settings_commands(*m_registry);
}

CommandOutput SettingsTest::call(std::string_view name, support::json::Json args) {
    return invoke_and_wait(*m_registry, name, std::move(args));
}

std::string SettingsTest::answer_text(std::string_view name, support::json::Json args) {
    auto out = call(name, std::move(args));
    return out ? out->dump() : out.error();
}

std::optional<SqlValue> SettingsTest::stored(std::string_view key) {
    auto value = m_db->with_connection_mut(
        [&](Connection& c) { return c.query_optional<SqlValue>("SELECT value FROM settings WHERE key = ?1", key); });
    if (!value) ADD_FAILURE() << value.error().display();
    return value ? *value : std::nullopt;
}

std::string SettingsTest::stored_text(std::string_view key) {
    auto value = stored(key);
    if (!value) return "<none>";
    if (value->is_null()) return "<null>";
    if (auto text = std::get_if<std::string>(&value->storage())) return *text;
    return "<not text>";
}

void SettingsTest::store(std::string_view key, const SqlValue& value) {
    auto done = m_db->with_connection_mut([&](Connection& c) {
        return c.execute("INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)", key, value);
    });
    ASSERT_TRUE(done) << done.error().display();
}

// A setter may insert or delete, so each key gets one trigger for either path. The key is part of
// the trigger names, so locking the same key twice fails unless both triggers are dropped in
// between.
void SettingsTest::lock_key(std::string_view key) {
    // Key names in tests are plain identifiers.
    exec(fmt::format("CREATE TRIGGER lock_insert_{0} BEFORE INSERT ON settings WHEN NEW.key = '{0}' "
                     "BEGIN SELECT RAISE(ABORT, '{1}'); END",
                     key, LOCKED));
    exec(fmt::format("CREATE TRIGGER lock_delete_{0} BEFORE DELETE ON settings WHEN OLD.key = '{0}' "
                     "BEGIN SELECT RAISE(ABORT, '{1}'); END",
                     key, LOCKED));
}

void SettingsTest::exec(std::string_view sql) {
    auto done = m_db->with_connection_mut([&](Connection& c) { return c.execute_batch(sql); });
    ASSERT_TRUE(done) << done.error().display() << "\n" << sql;
}

} // namespace quillmoor::testing
