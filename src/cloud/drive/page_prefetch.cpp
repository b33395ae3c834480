/*
 * Holds at most one page fetch ahead of the reader. Each answer call first claims or stops the
 * pending fetch, then starts another from the position that peek finds. m_mutex guards m_pending
 * and m_position, while the background coroutine touches just its shared Pending, which may
 * outlive this object.
 */
#include "cloud/drive/page_prefetch.hpp"

#include <exception>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace quillmoor::cloud::drive {

// Shared by the background fetch and whoever takes its answer, so that
// either may go first.
struct PagePrefetch::Pending {
    // Room for one message lets try_send succeed before anyone receives; without it an early
    // answer's signal would be lost and the receiver would wait on.
    explicit Pending(const asio::any_io_executor& executor) : done(executor, 1) {}
    asio::experimental::concurrent_channel<void(asio::error_code, bool)> done;
    Answer answer;
    std::stop_source stop;
};

PagePrefetch::~PagePrefetch() { confirm(std::nullopt); }

std::shared_ptr<PagePrefetch::Pending> PagePrefetch::take_pending(const std::optional<std::string>& position) {
    std::lock_guard lock(m_mutex);
    std::shared_ptr<Pending> pending = std::exchange(m_pending, nullptr);
    // The exchange has already emptied m_pending, so an answer is handed out once. A null
    // position, the first page, never matches.
    if (pending && position && *position == m_position) return pending;
    if (pending) pending->stop.request_stop();
    return nullptr;
}

asio::awaitable<PagePrefetch::Answer> PagePrefetch::answer(std::optional<std::string> position, Fetch fetch, Peek peek,
                                                           std::stop_token cancel) {
    Answer answer;
    if (std::shared_ptr<Pending> pending = take_pending(position)) {
        // The fetch ahead runs on its own stop source, so the caller's cancel must be passed on.
        std::stop_callback stop_ahead(cancel, [pending] { pending->stop.request_stop(); });
        // The channel's send happens after the answer is stored.
        co_await pending->done.async_receive(asio::use_awaitable);
        answer = std::move(pending->answer);
    } else {
        answer = co_await fetch(position, cancel);
    }
    if (!answer || cancel.stop_requested()) co_return answer;
    if (auto next = peek(answer->body)) fetch_ahead(co_await asio::this_coro::executor, std::move(*next), fetch);
    co_return answer;
}

void PagePrefetch::fetch_ahead(asio::any_io_executor executor, std::string position, const Fetch& fetch) {
    auto pending = std::make_shared<Pending>(executor);
    // The position is copied here, as it is moved into m_position below.
    auto fetching = fetch(position, pending->stop.get_token());
    asio::co_spawn(executor, std::move(fetching), [pending](std::exception_ptr failure, Answer answer) {
        pending->answer = failure ? std::unexpected(CloudError::network("The page fetched ahead failed unexpectedly"))
                                  : std::move(answer);
        pending->done.try_send(asio::error_code{}, true);
    });
    std::lock_guard lock(m_mutex);
    if (m_pending) m_pending->stop.request_stop();
    m_pending = std::move(pending);
    m_position = std::move(position);
}

void PagePrefetch::confirm(const std::optional<std::string>& next) {
    std::lock_guard lock(m_mutex);
    // Null counts as a mismatch, so destruction also stops the fetch.
    if (!m_pending || (next && *next == m_position)) return;
    m_pending->stop.request_stop();
    m_pending.reset();
}

} // namespace quillmoor::cloud::drive
