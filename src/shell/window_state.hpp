#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/error.hpp"

typedef struct _GtkWindow GtkWindow;

namespace quillmoor::shell {

// The saved geometry and state of one window: size, position, maximized,
// visible, decorations and fullscreen.
struct WindowState {
    int width = 800;
    int height = 600;
    std::optional<int> x;
    std::optional<int> y;
    bool maximized = false;
    bool visible = true;
    bool decorated = true;
    bool fullscreen = false;
};

// The state file's name inside the configuration folder.
inline constexpr const char* WINDOW_STATE_FILE = ".window-state.json";

// Reads the state saved for window `label` from the file's text; nothing when
// the text is unreadable, the window has no entry or its size is not positive.
std::optional<WindowState> parse_window_state(std::string_view text, std::string_view label);

// The file's text with `state` stored for `label`, keeping other windows' entries.
std::string store_window_state(std::string_view old_text, std::string_view label, const WindowState& state);

// Follows a window's geometry while it lives and writes it to the state file
// on request, so a maximized or hidden window still saves its normal size.
class WindowStateKeeper {
public:
    WindowStateKeeper(std::filesystem::path file, std::string label);

    // Applies the saved state (if any) to a window not yet shown, then follows it.
    void restore_and_track(GtkWindow* window);
    // Writes the current state; failures are returned for logging.
    support::Result<void> save() const;

private:
    static int on_configure(GtkWindow* window, void* event, WindowStateKeeper* self);
    static int on_state(GtkWindow* window, void* event, WindowStateKeeper* self);

    std::filesystem::path m_file;
    std::string m_label;
    GtkWindow* m_window = nullptr;
    WindowState m_state;
};

} // namespace quillmoor::shell
