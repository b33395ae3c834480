#pragma once

// The retry of keychain operations: three attempts in all, pausing 100 ms
// after the first failure and 200 ms after the second, and only while the
// failure's text names a passing cause.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "cloud/cloud_error.hpp"

namespace quillmoor::cloud::credentials {

// How the retry waits between attempts; tests record instead of sleeping.
using Pause = std::function<void(std::chrono::milliseconds)>;

inline constexpr int ATTEMPTS = 3;
inline constexpr std::chrono::milliseconds FIRST_PAUSE{100};

// Whether a failure's text names a passing cause (a D-Bus hiccup, a lost
// connection, a time-out), compared case-sensitively.
bool is_transient_error(std::string_view text);

// Logs "Credential {label} failed (attempt {n}/3), retrying in {pause}: {text}".
void log_retry(std::string_view label, int attempt, std::chrono::milliseconds pause, const std::string& text);

// Runs `attempt` until it succeeds, fails for good or has run three times.
template <class T, class Attempt>
types::Result<T> with_retry(std::string_view label, const Pause& pause, Attempt&& attempt) {
    for (int a = 0;; ++a) {
        types::Result<T> result = attempt();
        if (result) return result;
        std::string text = result.error().display();
        if (a == ATTEMPTS - 1 || !is_transient_error(text)) return result;
        auto wait = FIRST_PAUSE * (1 << a);
        log_retry(label, a + 1, wait, text);
        pause(wait);
    }
}

} // namespace quillmoor::cloud::credentials
