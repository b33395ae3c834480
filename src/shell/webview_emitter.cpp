/*
 * Sends application events to the page by turning each into a line of JavaScript that runs on the
 * main thread. The emitter and its queued closures share a weak handle to the view, so emitting
 * does not keep the view alive.
 */
#include "shell/webview_emitter.hpp"

#include <nlohmann/json.hpp>

#include <webkit2/webkit2.h>

#include "shell/main_thread.hpp"

namespace quillmoor::shell {

// A weak reference, so a destroyed view is noticed rather than used.
struct WebViewEmitter::Target {
    GWeakRef view;
    Target() { g_weak_ref_init(&view, nullptr); }
    ~Target() { g_weak_ref_clear(&view); }
};

namespace {

// Compact JSON doubles as a JavaScript literal, quoting included. Invalid UTF-8 becomes the
// replacement character instead of making dump throw.
std::string as_script_literal(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace

std::string event_dispatch_script(std::string_view name, const nlohmann::ordered_json& payload) {
    // The leading test makes the script do nothing on a page that has not set up its dispatcher
    // yet.
    return "window.__quillmoor && window.__quillmoor.__dispatch(" + as_script_literal(std::string(name)) + ", " +
           as_script_literal(payload) + ");";
}

WebViewEmitter::~WebViewEmitter() = default;

void WebViewEmitter::attach(WebKitWebView* view) {
    auto target = std::make_shared<Target>();
    g_weak_ref_set(&target->view, view);
    // Pairs with the atomic load in emit, which may run on another thread while a view is
    // attached.
    std::atomic_store(&m_target, target);
}

std::expected<void, std::string> WebViewEmitter::emit(std::string_view name, const nlohmann::ordered_json& payload) {
    // Checked before the target, so a bad name is an error even when no view is attached.
    if (auto ok = events::check_event_name(name); !ok) return ok;
    auto target = std::atomic_load(&m_target);
    if (!target) return {};
    run_on_main([target, script = event_dispatch_script(name, payload)] {
        // Returns a strong reference or null, so the view cannot vanish during the call; the
        // reference is released below.
        auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&target->view));
        if (!view) return;
        webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
        g_object_unref(view);
    });
    return {};
}

} // namespace quillmoor::shell
