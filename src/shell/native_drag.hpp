#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

typedef struct _GtkWindow GtkWindow;
typedef struct _GtkWidget GtkWidget;

namespace quillmoor {
class CommandRegistry;
namespace events {
class EventEmitter;
}
} // namespace quillmoor

namespace quillmoor::shell {

// The one drag-out session in flight: claimed when it starts, cleared when
// it ends or fails to start; a claim older than 30 s counts as abandoned.
class DragClaim {
public:
    using Clock = std::chrono::steady_clock;
    // The refusal text when a younger claim holds.
    std::optional<std::string> claim(Clock::time_point now = Clock::now());
    void clear();

private:
    std::mutex m_mutex;
    std::optional<Clock::time_point> m_since;
};

// The channel the page named for a drag's end: the event its handler
// listens to, which must lie under "quillmoor://channel/".
std::optional<std::string> channel_event(const nlohmann::json& channel);

// {"result": "dropped" | "cancelled", "cursorPos": {x, y}}.
nlohmann::ordered_json drag_end_message(bool dropped, double x, double y);

// "start_native_drag": a system drag of local files out of `window`, copy
// only, the icon under the cursor (the desktop's file icon when the page
// names none); its end reaches the page's channel.
// `view` is the web view the gestures begin in.
void register_native_drag(CommandRegistry& registry, GtkWindow* window, GtkWidget* view,
                          std::shared_ptr<events::EventEmitter> emitter);

// Whether a drag context belongs to one of our own drag-out sessions, which
// the window's drop handling treats like a drag from another program.
bool is_drag_out_context(void* context);

} // namespace quillmoor::shell
