#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include <asio/awaitable.hpp>
#include <fmt/format.h>

#include "support/error.hpp"
#include "support/json.hpp"

namespace quillmoor::support {
class Runtime;
}

namespace quillmoor {

// A command's answer: its JSON result, or the one message the interface shows.
using CommandOutput = std::expected<nlohmann::ordered_json, std::string>;
// Receives the answer of one invocation, exactly once, from any thread.
using Responder = std::function<void(CommandOutput)>;

// The shared objects created at start-up that commands declare by type
// (the catalogue handle, the watcher, the operation lock, …).
class SharedState {
public:
    template <class T> void manage(std::shared_ptr<T> object) {
        std::unique_lock lock(m_mutex);
        m_objects[std::type_index(typeid(T))] = std::move(object);
    }
    template <class T> std::shared_ptr<T> find() const {
        std::shared_lock lock(m_mutex);
        auto it = m_objects.find(std::type_index(typeid(T)));
        return it == m_objects.end() ? nullptr : std::static_pointer_cast<T>(it->second);
    }

private:
    mutable std::shared_mutex m_mutex;
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_objects;
};

// "invalid args `{key}` for command `{command}`: {cause}", the answer to an
// argument that does not decode.
std::string invalid_args_message(std::string_view command, std::string_view key, std::string_view cause);

// One invocation as a command body sees it: its name, its arguments and the
// shared state. Cheap to copy; async bodies take it by value.
class CommandCall {
public:
    CommandCall(std::string_view command, std::shared_ptr<const support::json::Json> args,
                std::shared_ptr<SharedState> state, support::Runtime* runtime)
        : m_command(command), m_args(std::move(args)), m_state(std::move(state)), m_runtime(runtime) {}

    std::string_view command() const { return m_command; }
    const support::json::Json& args() const { return *m_args; }
    support::Runtime& runtime() const { return *m_runtime; }

    // Decodes the argument stored under the camelCase `key`. Optional types read
    // a missing key or null as absent.
    template <class T> std::expected<T, std::string> arg(std::string_view key) const {
        auto value =
            m_args->is_object()
                ? support::json::field<T>(*m_args, key)
                : std::expected<T, std::string>(std::unexpected(support::json::invalid_type(*m_args, "a map")));
        if (!value) return std::unexpected(invalid_args(key, value.error()));
        return value;
    }

    // The registered shared state of type T, declared as parameter `name`.
    template <class T> std::expected<std::shared_ptr<T>, std::string> state(std::string_view name) const {
        if (auto object = m_state->find<T>()) return object;
        return std::unexpected(missing_state(name));
    }

    std::string invalid_args(std::string_view key, std::string_view cause) const;
    std::string missing_state(std::string_view name) const;

private:
    std::string m_command;
    std::shared_ptr<const support::json::Json> m_args;
    std::shared_ptr<SharedState> m_state;
    support::Runtime* m_runtime;
};

// A body that runs on the main thread inside the dispatch.
using SyncCommand = std::function<CommandOutput(const CommandCall&)>;
// A body that runs as a task on the async runtime.
using AsyncCommand = std::function<asio::awaitable<CommandOutput>(CommandCall)>;

// The one table from command names to their bodies. Names match exactly.
class CommandRegistry {
public:
    CommandRegistry(support::Runtime& runtime, std::shared_ptr<SharedState> state);

    void add_sync(std::string name, SyncCommand body);
    void add_async(std::string name, AsyncCommand body);
    // A body that touches the catalogue or the disk: its task runs on the
    // blocking pool, so no catalogue call ever holds an io_context thread.
    void add_catalogue(std::string name, AsyncCommand body);
    void add_catalogue(std::string name, SyncCommand body);
    bool contains(std::string_view name) const;

    // Starts the named command and reports true, or reports false (and answers
    // nothing) when no command has that name. A synchronous command has
    // answered before this returns.
    bool invoke(std::string_view name, support::json::Json args, Responder respond);

    SharedState& state() { return *m_state; }

private:
    struct Entry {
        SyncCommand sync;
        AsyncCommand async;
        bool on_blocking_pool = false;
    };
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };

    support::Runtime& m_runtime;
    std::shared_ptr<SharedState> m_state;
    std::unordered_map<std::string, Entry, NameHash, std::equal_to<>> m_table;
};

// Runs one command to completion and returns its answer; "unknown command"
// when the name is not in the table. For tests and tools, never the main loop.
CommandOutput invoke_and_wait(CommandRegistry& registry, std::string_view name, support::json::Json args);

// The registry's own commands ("share_available").
void register_shell_commands(CommandRegistry& registry);

} // namespace quillmoor
