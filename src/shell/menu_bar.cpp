/*
 * Turns lists of menu entries into GTK menus and routes each activation to its effect. Each item
 * that can be activated carries its own ItemTarget, while the items of one menu share a single
 * callback. Ordinary items report their id through it; predefined ones act on the window or web
 * view first, or instead. Accelerator texts are translated to GTK's notation, and build_menu_bar()
 * checks each of them before making the item, so a bad one fails the whole bar with a message.
 */
#include "shell/menu_bar.hpp"

#include <memory>

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace quillmoor::shell {

namespace {

// What one item needs when it is activated; the item's signal closure owns it. `window` and
// `web_view` are null in popup menus, so "undo", "redo" and "hide" must not be used there as
// predefined entries.
struct ItemTarget {
    std::string id;
    MenuEntryKind kind;
    GtkWindow* window;
    GtkWidget* web_view;
    std::shared_ptr<std::function<void(std::string_view)>> on_item;
};

// GLib calls this when the closure goes away with its item, which is the one place the target is
// freed.
void delete_target(gpointer data, GClosure*) { delete static_cast<ItemTarget*>(data); }

// Undo undoes typing in the web view and is also told to the page, which
// undoes the last batch rename when no text field has the focus.
void run_predefined(const ItemTarget& t) {
    // Redo stays within the web view, so the callback never hears of it. Ids without a branch of
    // their own, such as "quit", are only reported.
    if (t.id == "undo") {
        webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(t.web_view), WEBKIT_EDITING_COMMAND_UNDO);
        (*t.on_item)(t.id);
    } else if (t.id == "redo")
        webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(t.web_view), WEBKIT_EDITING_COMMAND_REDO);
    else if (t.id == "hide")
        gtk_widget_hide(GTK_WIDGET(t.window));
    else
        (*t.on_item)(t.id);
}

void on_activate(GtkMenuItem*, gpointer data) {
    auto* target = static_cast<ItemTarget*>(data);
    // The kind decides, not the id: "quit" as an ordinary item takes the other branch, with the
    // same outcome for the callback.
    if (target->kind == MenuEntryKind::Predefined)
        run_predefined(*target);
    else
        (*target->on_item)(target->id);
}

// A closed menu's popup leaves its area to the window beneath, and the web
// view paints it again only once something in the page changes (the pointer
// moving over it): without a compositor the area stays blank until then.
void repaint_under_closed_menu(GtkWidget*, gpointer web_view) { gtk_widget_queue_draw(GTK_WIDGET(web_view)); }

// Gives the name GDK knows a key by. Punctuation needs its spelled-out name and a single letter is
// lowered, so "P" becomes "p"; longer names such as "F1" pass unchanged and must already match
// GDK's spelling.
std::string key_name(std::string_view key) {
    if (key == ",") return "comma";
    if (key == ".") return "period";
    if (key == "+") return "plus";
    if (key.size() == 1) return std::string(1, static_cast<char>(g_ascii_tolower(key[0])));
    return std::string(key);
}

GtkWidget* make_item(const MenuEntry& entry, GtkAccelGroup* accel, ItemTarget target) {
    if (entry.kind == MenuEntryKind::Separator) return gtk_separator_menu_item_new();
    // For a predefined entry only the id counts: label and accelerator come from
    // predefined_entry(), whatever the caller filled in.
    MenuEntry shown = entry.kind == MenuEntryKind::Predefined ? predefined_entry(entry.id) : entry;
    GtkWidget* item = gtk_menu_item_new_with_label(shown.label.c_str());
    // Without an accelerator group, as in popup menus, the item gets no shortcut and shows none.
    // An empty text translates successfully to an empty string, so that is tested separately from
    // failure.
    if (auto gtk_accel = menu_accelerator_to_gtk(shown.accelerator); gtk_accel && accel && !gtk_accel->empty()) {
        guint key = 0;
        GdkModifierType mods{};
        gtk_accelerator_parse(gtk_accel->c_str(), &key, &mods);
        // A key of 0 means GTK could not parse the text; the item then stays usable by mouse.
        if (key) gtk_widget_add_accelerator(item, "activate", accel, key, mods, GTK_ACCEL_VISIBLE);
    }
    g_signal_connect_data(item, "activate", G_CALLBACK(on_activate), new ItemTarget(std::move(target)), delete_target,
                          GConnectFlags{});
    return item;
}

} // namespace

// Takes one part per turn: "CmdOrCtrl+Shift+P" gives "<Control>", then "<Shift>", then the key
// "p". An empty text gives an empty result, not an error.
std::expected<std::string, std::string> menu_accelerator_to_gtk(std::string_view accelerator) {
    std::string out;
    while (!accelerator.empty()) {
        // The search starts at index 1 so that a plus sign can be the key itself: "Ctrl++" leaves
        // "+" after the first turn, which is read as a whole part and yields "<Control>plus".
        auto plus = accelerator.find('+', 1);
        std::string_view part = accelerator.substr(0, plus);
        accelerator = plus == std::string_view::npos ? std::string_view() : accelerator.substr(plus + 1);
        // Nothing left means this part is the key. "Ctrl+" therefore fails with unknown key
        // "Ctrl", as the modifier stands in the key's place.
        if (accelerator.empty()) {
            std::string key = key_name(part);
            if (gdk_keyval_from_name(key.c_str()) == GDK_KEY_VoidSymbol)
                return std::unexpected(fmt::format("unknown key \"{}\"", part));
            return out + key;
        }
        // Names are matched with their exact case. "Cmd" alone is Super, while "CmdOrCtrl" is
        // Control.
        if (part == "CmdOrCtrl" || part == "CommandOrControl" || part == "Ctrl" || part == "Control")
            out += "<Control>";
        else if (part == "Shift")
            out += "<Shift>";
        else if (part == "Alt")
            out += "<Alt>";
        else if (part == "Super" || part == "Cmd" || part == "Command")
            out += "<Super>";
        else
            return std::unexpected(fmt::format("unknown modifier \"{}\"", part));
    }
    return out;
}

MenuEntry predefined_entry(std::string_view id) {
    if (id == "undo") return {MenuEntryKind::Predefined, "undo", "Undo", "CmdOrCtrl+Z"};
    if (id == "redo") return {MenuEntryKind::Predefined, "redo", "Redo", "CmdOrCtrl+Shift+Z"};
    // Ctrl+H is the file list's Toggle Hidden Files, as in Linux file managers; a
    // menu accelerator would see the key first and hide the window instead.
    if (id == "hide") return {MenuEntryKind::Predefined, "hide", "Hide Quillmoor", ""};
    // Reached by every id not matched above, so a new predefined id needs its own line here and,
    // if it acts on the window or view, a branch in run_predefined().
    return {MenuEntryKind::Predefined, "quit", "Quit Quillmoor", "CmdOrCtrl+Q"};
}

std::expected<GtkWidget*, std::string> build_menu_bar(const std::vector<Submenu>& menus, GtkWindow* window,
                                                      GtkWidget* web_view,
                                                      std::function<void(std::string_view)> on_item) {
    auto handler = std::make_shared<std::function<void(std::string_view)>>(std::move(on_item));
    GtkAccelGroup* accel = gtk_accel_group_new();
    // The window keeps the group alive and feeds it key presses; the local reference is dropped
    // once the items are made.
    gtk_window_add_accel_group(window, accel);
    GtkWidget* bar = gtk_menu_bar_new();
    for (const Submenu& menu : menus) {
        GtkWidget* sub = gtk_menu_new();
        gtk_menu_set_accel_group(GTK_MENU(sub), accel);
        if (web_view) g_signal_connect(sub, "hide", G_CALLBACK(repaint_under_closed_menu), web_view);
        for (const MenuEntry& entry : menu.entries) {
            // make_item() would silently leave out a shortcut it cannot translate, so the text is
            // checked here, where the error can name the item.
            if (auto bad = menu_accelerator_to_gtk(entry.accelerator); !bad)
                return std::unexpected(fmt::format("menu item {}: {}", entry.id, bad.error()));
            gtk_menu_shell_append(GTK_MENU_SHELL(sub),
                                  make_item(entry, accel, {entry.id, entry.kind, window, web_view, handler}));
        }
        GtkWidget* top = gtk_menu_item_new_with_label(menu.title.c_str());
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), sub);
        gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
    }
    g_object_unref(accel);
    gtk_widget_show_all(bar);
    // The bar has a floating reference: the container it is added to becomes its owner.
    return bar;
}

// Accelerator texts are neither checked nor used here, which is why this builder cannot fail.
GtkWidget* build_popup_menu(const std::vector<MenuEntry>& entries, std::function<void(std::string_view)> on_item) {
    auto handler = std::make_shared<std::function<void(std::string_view)>>(std::move(on_item));
    GtkWidget* menu = gtk_menu_new();
    for (const MenuEntry& entry : entries)
        gtk_menu_shell_append(GTK_MENU_SHELL(menu),
                              make_item(entry, nullptr, {entry.id, entry.kind, nullptr, nullptr, handler}));
    gtk_widget_show_all(menu);
    return menu;
}

} // namespace quillmoor::shell
