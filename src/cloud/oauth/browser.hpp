#pragma once

#include <string>

#include "support/error.hpp"

namespace quillmoor::cloud::oauth {

// Opens `url` in the desktop's default browser; in the test mode the
// program named by QUILLMOOR_TEST_BROWSER is started with the URL as its
// one argument instead (not waited for: it must reach the listener).
support::Result<void> open_in_browser(const std::string& url);

} // namespace quillmoor::cloud::oauth
