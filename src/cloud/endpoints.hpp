#pragma once

// Where the two providers live, and the client identifiers this build was
// registered with. Both are build-time settings; in the end-to-end test mode
// (QUILLMOOR_E2E=1) the QUILLMOOR_TEST_* variables point the addresses at
// loopback fakes instead. Every function reads the environment anew.

#include <string>

namespace quillmoor::cloud::endpoints {

// QUILLMOOR_E2E is exactly "1".
bool test_mode();

// Origins and bases without a trailing slash.
std::string dropbox_website(); // authorization page and web links
std::string dropbox_api();     // RPC and token endpoint
std::string dropbox_content(); // downloads and uploads
std::string microsoft_login(); // authorization and token endpoints
std::string graph_base();      // Graph v1.0 root, version path included

// The identifiers built in (empty unless the build set them).
std::string builtin_dropbox_app_key();
std::string builtin_onedrive_client_id();

// In the test mode, the program run with the authorization URL in place of
// the desktop's browser; empty otherwise.
std::string test_browser();

} // namespace quillmoor::cloud::endpoints
