/*
 * Keeps the table of commands and runs them by name. An entry holds either a synchronous body,
 * which invoke answers before it returns, or an asynchronous one, which it spawns on the runtime's
 * executor or, for catalogue entries, on the blocking pool. A completion handler then passes the
 * answer, or the text of an exception, to the responder. The table has no lock, so registration
 * must not overlap with calls from other threads.
 */
#include "commands/command_registry.hpp"

#include <future>

#include <asio/co_spawn.hpp>

#include "support/log.hpp"
#include "support/runtime.hpp"
#include "support/verify.hpp"

namespace quillmoor {

namespace {

auto logger() { return support::log::get("quillmoor_lib::command_registry"); }

// The answer to an async body that threw: exceptions stop at this edge.
std::string describe_exception(std::exception_ptr error) {
    // The content of an exception_ptr can be reached only by rethrowing it. Something thrown that
    // is not a std::exception has no text to add.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return fmt::format("Internal error: {}", e.what());
    } catch (...) {
        return "Internal error";
    }
}

// A synchronous body as a task, for the blocking pool to run.
asio::awaitable<CommandOutput> run_sync_body(SyncCommand body, CommandCall call) { co_return body(call); }

} // namespace

std::string invalid_args_message(std::string_view command, std::string_view key, std::string_view cause) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, cause);
}

std::string CommandCall::invalid_args(std::string_view key, std::string_view cause) const {
    return invalid_args_message(m_command, key, cause);
}

std::string CommandCall::missing_state(std::string_view name) const {
    return fmt::format("state not managed for field `{}` on command `{}`", name, m_command);
}

CommandRegistry::CommandRegistry(support::Runtime& runtime, std::shared_ptr<SharedState> state)
    : m_runtime(runtime), m_state(std::move(state)) {}

void CommandRegistry::add_sync(std::string name, SyncCommand body) {
    VERIFY(!m_table.contains(name)); // every command name is registered once
    // The async slot stays empty; invoke tells the two kinds apart by whether the sync slot is
    // set.
    m_table.emplace(std::move(name), Entry{std::move(body), {}});
}

void CommandRegistry::add_async(std::string name, AsyncCommand body) {
    VERIFY(!m_table.contains(name)); // every command name is registered once
    m_table.emplace(std::move(name), Entry{{}, std::move(body)});
}

void CommandRegistry::add_catalogue(std::string name, AsyncCommand body) {
    VERIFY(!m_table.contains(name)); // every command name is registered once
    m_table.emplace(std::move(name), Entry{{}, std::move(body), true});
}

void CommandRegistry::add_catalogue(std::string name, SyncCommand body) {
    // The wrapper hands over copies of the body and the call, so the coroutine frame owns both by
    // the time a pool thread starts it.
    add_catalogue(std::move(name),
                  [body = std::move(body)](CommandCall call) { return run_sync_body(body, std::move(call)); });
}

bool CommandRegistry::contains(std::string_view name) const { return m_table.find(name) != m_table.end(); }

bool CommandRegistry::invoke(std::string_view name, support::json::Json args, Responder respond) {
    auto it = m_table.find(name);
    if (it == m_table.end()) return false;
    CommandCall call(it->first, std::make_shared<const support::json::Json>(std::move(args)), m_state, &m_runtime);
    if (it->second.sync) {
        respond(it->second.sync(call));
        return true;
    }
    // For a coroutine body this only creates the suspended task; it starts running on the executor
    // chosen below.
    auto task = it->second.async(std::move(call));
    // The handler can run after invoke has returned, so it owns the responder and a copy of the
    // command name for the log.
    auto on_completion = [respond = std::move(respond), command = it->first](std::exception_ptr error,
                                                                             CommandOutput out) {
        if (error) {
            // A body that threw produced no answer, so the handed-in value is replaced before it
            // is sent.
            out = std::unexpected(describe_exception(error));
            logger()->error("{}: {}", command, out.error());
        }
        respond(std::move(out));
    };
    if (it->second.on_blocking_pool)
        asio::co_spawn(m_runtime.blocking_pool().get_executor(), std::move(task), std::move(on_completion));
    else
        asio::co_spawn(m_runtime.executor(), std::move(task), std::move(on_completion));
    return true;
}

CommandOutput invoke_and_wait(CommandRegistry& registry, std::string_view name, support::json::Json args) {
    // A std::function must be copyable and a promise is not, so the promise is held through a
    // shared pointer. That also keeps it alive until set_value has finished, even if the waiting
    // thread has already moved on.
    auto promise = std::make_shared<std::promise<CommandOutput>>();
    auto future = promise->get_future();
    if (!registry.invoke(name, std::move(args), [promise](CommandOutput out) { promise->set_value(std::move(out)); }))
        return std::unexpected(fmt::format("unknown command {}", name));
    // Blocks the calling thread. A synchronous command has already set the value; an asynchronous
    // one needs another thread to run its executor, or this waits forever.
    return future.get();
}

void register_shell_commands(CommandRegistry& registry) {
    // No system share sheet exists on this desktop, so sharing stays hidden.
    registry.add_sync("share_available", [](const CommandCall&) -> CommandOutput { return false; });
}

} // namespace quillmoor
