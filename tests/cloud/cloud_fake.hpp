#pragma once

// The fake Dropbox and Microsoft Graph of tests/peers/cloud_fake.py on a
// loopback port of the system's choosing, with the test-mode environment
// that points the real clients at it. Stopped, and the environment cleared,
// when dropped.

#include <string>
#include <string_view>

#include <gio/gio.h>

#include "support/json.hpp"
#include "support/runtime.hpp"

namespace quillmoor::testing {

class CloudFake {
public:
    CloudFake();
    ~CloudFake();
    CloudFake(const CloudFake&) = delete;
    CloudFake& operator=(const CloudFake&) = delete;

    // "http://127.0.0.1:PORT" followed by `path`.
    std::string url(std::string_view path = "") const;
    unsigned port() const { return m_port; }

    // POSTs JSON to a control route ("/_fake/script") and gives its answer.
    support::json::Json control(std::string_view route, const support::json::Json& body);
    // Every request the fake saw apart from the control routes.
    support::json::Json log();
    // The live drive: {"path", "folder", "size", "id", "sha256"} per entry.
    support::json::Json entries();
    // The logged requests whose path (query included) begins with `prefix`.
    std::vector<support::json::Json> requests_to(std::string_view prefix);

    // Accepts these tokens from now on.
    void accept_tokens(const std::vector<std::string>& access, const std::vector<std::string>& refresh = {});
    // Answers the next `times` requests of `method` to `path` as scripted.
    void script(std::string method, std::string path, int status, support::json::Json rule_extra = {}, int times = 1);

private:
    support::json::Json send(std::string method, std::string_view route, std::string body);

    GSubprocess* m_process = nullptr;
    unsigned m_port = 0;
    support::Runtime m_runtime{1, 1};
};

} // namespace quillmoor::testing
