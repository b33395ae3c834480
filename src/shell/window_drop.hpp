#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace quillmoor::shell {

// One step of a drag of files from another program over the window.
struct WindowDrag {
    enum class Kind { Enter, Over, Drop, Leave };
    Kind kind = Kind::Over;
    std::vector<std::string> paths; // local paths; for Enter and Drop only
    double x = 0;                   // the pointer in the window's logical pixels
    double y = 0;
};

using WindowDragHandler = std::function<void(const WindowDrag&)>;

// Takes drags that carry "text/uri-list" from other programs away from the
// web view and reports them as window drags: Enter once the dragged paths
// are known, Over while the pointer moves, then Drop or Leave. Drags that
// start in this process (the web view's own drag of a row) and drags that
// name no local file stay with the web view or are refused, as before.
class WindowDropTarget {
public:
    static std::unique_ptr<WindowDropTarget> attach(GtkWidget* view, WindowDragHandler handler);
    ~WindowDropTarget();
    WindowDropTarget(const WindowDropTarget&) = delete;
    WindowDropTarget& operator=(const WindowDropTarget&) = delete;

    struct Session;

private:
    WindowDropTarget() = default;
    std::unique_ptr<Session> m_session;
};

} // namespace quillmoor::shell
