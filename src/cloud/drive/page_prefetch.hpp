#pragma once

// The next page of a drive's change feed, asked for while the caller still
// reads the page before it. A sync then spends one fetch per page rather than
// a fetch, a read and a catalogue write one after the other. Only the
// position that the page just received names is fetched ahead, and only its
// own answer is handed to the next call; anything else fetches as before.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "cloud/cloud_error.hpp"
#include "http/response.hpp"

namespace quillmoor::cloud::drive {

class PagePrefetch {
public:
    using Answer = types::Result<http::Response>;
    // Fetches the page at a position (none: the first); the token stops it.
    // It must hold what it needs, as a fetch ahead may outlive its drive.
    using Fetch = std::function<asio::awaitable<Answer>(std::optional<std::string>, std::stop_token)>;
    // The next position an answer names, looked up before it is read.
    using Peek = std::optional<std::string> (*)(const std::string& body);

    PagePrefetch() = default;
    PagePrefetch(const PagePrefetch&) = delete;
    PagePrefetch& operator=(const PagePrefetch&) = delete;
    ~PagePrefetch();

    // The answer for `position`: the one fetched ahead when it was started
    // for this position, else fetched now. The position `peek` finds in it
    // is then fetched ahead, until `confirm` says otherwise. `cancel` stops
    // the fetch, the one ahead included, while this call waits for it.
    asio::awaitable<Answer> answer(std::optional<std::string> position, Fetch fetch, Peek peek,
                                   std::stop_token cancel = {});
    // The next position as the whole answer, once read, names it (none: no
    // page follows, or the answer failed to read): a fetch ahead for any
    // other position is stopped.
    void confirm(const std::optional<std::string>& next);

private:
    struct Pending;

    std::shared_ptr<Pending> take_pending(const std::optional<std::string>& position);
    void fetch_ahead(asio::any_io_executor executor, std::string position, const Fetch& fetch);

    std::mutex m_mutex;
    std::shared_ptr<Pending> m_pending;
    std::string m_position;
};

} // namespace quillmoor::cloud::drive
