#pragma once

#include <string>
#include <string_view>

namespace quillmoor::shell {

// The name of the script message handler the shim posts commands to.
inline constexpr const char* BRIDGE_HANDLER = "quillmoor";

// What the text of an answer given after its message was handled starts
// with: such an answer reaches the page as the failure of its message's
// promise, and the shim reads the reply behind the mark.
inline constexpr std::string_view LATE_REPLY_MARK = "quillmoor-late-reply:";

// The event a close request of the window is announced to the page with.
inline constexpr const char* CLOSE_REQUESTED_EVENT = "quillmoor://close-requested";

// The event the mouse's back and forward buttons reach the page with:
// {direction: "back" | "forward", x, y} in the page's coordinates. The web
// view itself reports these buttons as plain primary-button events.
inline constexpr const char* MOUSE_NAVIGATION_EVENT = "quillmoor://mouse-navigation";

// The events a drag of files from another program over the window reaches
// the page with: enter {paths, position}, over {position}, drop {paths,
// position}, leave (no payload); position {x, y} in the window's logical
// pixels, menu bar included.
inline constexpr const char* DRAG_ENTER_EVENT = "quillmoor://drag-enter";
inline constexpr const char* DRAG_OVER_EVENT = "quillmoor://drag-over";
inline constexpr const char* DRAG_DROP_EVENT = "quillmoor://drag-drop";
inline constexpr const char* DRAG_LEAVE_EVENT = "quillmoor://drag-leave";

// Script injected into our page before its own code: window.__quillmoor with
// invoke(name, args) -> Promise, listen(event, handler) -> Promise<unlisten>,
// convertFileSrc(path), the platform string, and the link handling that
// sends external links to the opener. Every message it posts starts with
// `frame_token`, which only the shim in the top frame holds: the message
// handler is reachable from every frame of the page, the token is not.
std::string bridge_shim_script(std::string_view frame_token);

} // namespace quillmoor::shell
