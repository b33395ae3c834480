// A page fetched ahead goes only to the call for its own position, exactly
// once; any other call fetches for itself, and a dropped fetch is stopped.

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "cloud/drive/page_prefetch.hpp"
#include "support/runtime.hpp"

namespace quillmoor::cloud::drive {
namespace {

using Answer = PagePrefetch::Answer;

// The positions fetched, each with how often.
struct Fetches {
    void add(const std::string& position) {
        std::lock_guard lock(mutex);
        ++asked[position];
    }
    int of(const std::string& position) {
        std::lock_guard lock(mutex);
        return asked[position];
    }
    std::mutex mutex;
    std::map<std::string, int> asked;
    std::atomic<bool> stopped = false;
};

// Answers "page P" for position P ("page 1" for none); a position
// "hang" holds its answer until it is stopped.
asio::awaitable<Answer> page_at(std::optional<std::string> position, Fetches* fetches, std::stop_token stop) {
    fetches->add(position.value_or("1"));
    if (position == "hang") {
        asio::steady_timer timer(co_await asio::this_coro::executor);
        for (int turns = 0; !stop.stop_requested() && turns < 2000; ++turns) {
            timer.expires_after(std::chrono::milliseconds(5));
            co_await timer.async_wait(asio::use_awaitable);
        }
        fetches->stopped = stop.stop_requested();
        co_return std::unexpected(CloudError::network("stopped"));
    }
    http::Response response;
    response.status = 200;
    response.body = "page " + position.value_or("1");
    co_return response;
}

PagePrefetch::Fetch fetch_into(Fetches& fetches) {
    return [&fetches](std::optional<std::string> position, std::stop_token stop) {
        return page_at(std::move(position), &fetches, std::move(stop));
    };
}

// Every page names the next one: "page 1" names "2", and so on.
std::optional<std::string> next_of(const std::string& body) {
    if (!std::isdigit(static_cast<unsigned char>(body[5]))) return std::nullopt;
    return std::to_string(std::stoi(body.substr(5)) + 1);
}

std::optional<std::string> hang_next(const std::string&) { return "hang"; }

std::string body_of(const Answer& answer) { return answer ? answer->body : answer.error().display(); }

TEST(PagePrefetch, HandsTheFetchAheadOnlyToItsOwnPositionAndOnlyOnce) {
    Fetches fetches;
    support::Runtime runtime{2, 1};
    PagePrefetch ahead;
    auto ask = [&](std::optional<std::string> position) {
        return body_of(support::block_on(runtime, ahead.answer(std::move(position), fetch_into(fetches), next_of)));
    };
    EXPECT_EQ(ask(std::nullopt), "page 1");
    ahead.confirm("2");
    EXPECT_EQ(ask("2"), "page 2"); // the page fetched ahead
    ahead.confirm("3");
    EXPECT_EQ(ask("5"), "page 5"); // not the page fetched ahead (3)
    ahead.confirm("6");
    EXPECT_EQ(ask("6"), "page 6");
    EXPECT_EQ(ask("6"), "page 6"); // the fetch ahead was for 7: 6 is fetched anew
    const std::pair<const char*, int> fetched[] = {{"1", 1}, {"2", 1}, {"5", 1}, {"6", 2}};
    for (auto [position, times] : fetched) EXPECT_EQ(fetches.of(position), times) << position;
}

TEST(PagePrefetch, AFetchAheadThatIsNotConfirmedIsStopped) {
    // Outlives the runtime, which may still hold the fetch if the test fails.
    Fetches fetches;
    support::Runtime runtime{2, 1};
    PagePrefetch ahead;
    auto first = support::block_on(runtime, ahead.answer(std::nullopt, fetch_into(fetches), hang_next));
    EXPECT_EQ(body_of(first), "page 1");
    ahead.confirm(std::nullopt);
    for (int i = 0; i < 1000 && !fetches.stopped; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fetches.stopped);
    EXPECT_EQ(body_of(support::block_on(runtime, ahead.answer(std::string("hang2"), fetch_into(fetches), next_of))),
              "page hang2");
}

} // namespace
} // namespace quillmoor::cloud::drive
