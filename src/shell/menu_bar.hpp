#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _GtkAccelGroup GtkAccelGroup;

namespace quillmoor::shell {

// What one entry of a menu is.
enum class MenuEntryKind {
    Item,       // an ordinary item: its activation reports its id
    Predefined, // a standard item ("undo", "redo", "hide", "quit") the menu layer carries out itself
    Separator,
};

// One entry: id, label and accelerator text ("CmdOrCtrl+Shift+P", "F1", or empty).
struct MenuEntry {
    MenuEntryKind kind = MenuEntryKind::Item;
    std::string id;
    std::string label;
    std::string accelerator;
};

// One submenu of the menu bar.
struct Submenu {
    std::string title;
    std::vector<MenuEntry> entries;
};

// Turns "CmdOrCtrl+Shift+P" into GTK's "<Control><Shift>p"; CmdOrCtrl is Control here.
std::expected<std::string, std::string> menu_accelerator_to_gtk(std::string_view accelerator);

// The standard items' labels and accelerators.
MenuEntry predefined_entry(std::string_view id);

// Builds the in-window menu bar. Item activations report their id to
// `on_item`; predefined items act on `window` and its web view ("quit" is
// reported too, so the application decides how to end).
std::expected<GtkWidget*, std::string> build_menu_bar(const std::vector<Submenu>& menus, GtkWindow* window,
                                                      GtkWidget* web_view,
                                                      std::function<void(std::string_view)> on_item);

// Builds a plain popup menu (the menu-bar icon's), reporting item ids.
GtkWidget* build_popup_menu(const std::vector<MenuEntry>& entries, std::function<void(std::string_view)> on_item);

} // namespace quillmoor::shell
