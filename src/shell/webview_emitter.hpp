#pragma once

#include <string>

#include "support/events.hpp"

typedef struct _WebKitWebView WebKitWebView;

namespace quillmoor::shell {

// The script that hands one event to the page's listeners.
std::string event_dispatch_script(std::string_view name, const nlohmann::ordered_json& payload);

// Delivers events to the page in the main window through evaluate_javascript.
// Emitting never waits for the page; events emitted before the view exists,
// or after it is gone, are dropped.
class WebViewEmitter final : public events::EventEmitter {
public:
    WebViewEmitter() = default;
    ~WebViewEmitter() override;
    WebViewEmitter(const WebViewEmitter&) = delete;
    WebViewEmitter& operator=(const WebViewEmitter&) = delete;

    // Points the emitter at the main window's web view (main thread).
    void attach(WebKitWebView* view);

    std::expected<void, std::string> emit(std::string_view name, const nlohmann::ordered_json& payload) override;

private:
    struct Target;
    std::shared_ptr<Target> m_target;
};

} // namespace quillmoor::shell
