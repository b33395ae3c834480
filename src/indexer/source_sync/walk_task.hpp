#pragma once

#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

namespace quillmoor::indexer::source_sync {

// A job running on the blocking pool whose result an async task can poll and
// be woken for. Dropping the handle lets the job run on by itself.
template <class T> class WalkTask {
public:
    // Starts `work` on the pool.
    template <class F> static WalkTask start(asio::thread_pool& pool, F work) {
        WalkTask task;
        asio::post(pool, [finisher = Finisher(task.m_state), work = std::move(work)]() mutable {
            try {
                finisher.succeed(work());
            } catch (const std::exception& e) {
                finisher.fail(e.what());
            } catch (...) {
                finisher.fail("the walk stopped abnormally");
            }
        });
        return task;
    }

    // The result once the job has ended: its value, or the text of how it failed.
    std::optional<std::expected<T, std::string>> poll() const {
        std::lock_guard lock(m_state->mutex);
        return m_state->outcome;
    }

    // As poll, but moves the result out (a walk's result can hold every file
    // of a tree); only the one waiter of a job may call it, once it is done.
    std::optional<std::expected<T, std::string>> take() {
        std::lock_guard lock(m_state->mutex);
        return std::exchange(m_state->outcome, std::nullopt);
    }

    // Calls `wake` once, from any thread, when the job ends (at once if it has).
    void on_done(std::function<void()> wake) const {
        std::unique_lock lock(m_state->mutex);
        if (!m_state->outcome) {
            m_state->waker = std::move(wake);
            return;
        }
        lock.unlock();
        wake();
    }

private:
    struct State {
        std::mutex mutex;
        std::optional<std::expected<T, std::string>> outcome;
        std::function<void()> waker;
    };

    // Records the outcome; a job dropped unrun (the pool stopped) counts as failed.
    class Finisher {
    public:
        explicit Finisher(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        Finisher(Finisher&&) noexcept = default;
        ~Finisher() {
            if (m_state) fail("the blocking pool stopped before the walk ended");
        }
        void succeed(T value) { finish(std::expected<T, std::string>(std::move(value))); }
        void fail(std::string cause) { finish(std::unexpected(std::move(cause))); }

    private:
        void finish(std::expected<T, std::string> outcome) {
            std::function<void()> wake;
            {
                std::lock_guard lock(m_state->mutex);
                m_state->outcome = std::move(outcome);
                wake = std::exchange(m_state->waker, nullptr);
            }
            m_state.reset();
            if (wake) wake();
        }
        std::shared_ptr<State> m_state;
    };

    WalkTask() : m_state(std::make_shared<State>()) {}
    std::shared_ptr<State> m_state;
};

} // namespace quillmoor::indexer::source_sync
