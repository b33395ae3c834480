#pragma once

#include <atomic>
#include <memory>

#include "cloud/sync/cancellation_token.hpp"

namespace quillmoor::cloud::oauth {

// The handle of one running sign-in. Copies share the token and the flag,
// so cancelling through one is seen through all.
struct OAuthFlow {
    sync::CancellationToken cancel_token;
    std::shared_ptr<std::atomic<bool>> abandoned = std::make_shared<std::atomic<bool>>(false);
};

} // namespace quillmoor::cloud::oauth
