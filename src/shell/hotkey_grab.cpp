/*
 * Translates shortcut text into accelerators and holds the X11 grabs made from them through
 * keybinder. Each successful bind puts its callback on the heap, hands keybinder the raw pointer
 * and files the same pointer in a map under the accelerator; unbinding looks it up there, ends the
 * grab and frees it. The map and the initialised flag have no lock, which is why binding and
 * unbinding belong to the main thread.
 */
#include "shell/hotkey.hpp"

#include <array>
#include <map>

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <keybinder.h>

namespace quillmoor::shell {

namespace {

// Key names of the shortcut text form whose X11 names differ.
std::string x11_key_name(std::string_view key) {
    // Looked up by exact spelling: "Space" is found, "space" is not and ends as an unknown key.
    static const std::map<std::string_view, const char*> NAMES = {
        {"Space", "space"},
        {"Enter", "Return"},
        {"Return", "Return"},
        {"Tab", "Tab"},
        {"Escape", "Escape"},
        {"Esc", "Escape"},
        {"Backspace", "BackSpace"},
        {"Delete", "Delete"},
        {"Insert", "Insert"},
        {"Home", "Home"},
        {"End", "End"},
        {"PageUp", "Page_Up"},
        {"PageDown", "Page_Down"},
        {"Up", "Up"},
        {"Down", "Down"},
        {"Left", "Left"},
        {"Right", "Right"},
        {"ArrowUp", "Up"},
        {"ArrowDown", "Down"},
        {"ArrowLeft", "Left"},
        {"ArrowRight", "Right"},
        {"Comma", "comma"},
        {"Period", "period"},
        {"Minus", "minus"},
        {"Equal", "equal"},
        {"Slash", "slash"},
        {"Backslash", "backslash"},
        {"Semicolon", "semicolon"},
        {"Quote", "apostrophe"},
        {"Backquote", "grave"},
        {"BracketLeft", "bracketleft"},
        {"BracketRight", "bracketright"},
        {",", "comma"},
        {".", "period"},
        {"-", "minus"},
        {"=", "equal"},
        {"/", "slash"},
        {";", "semicolon"},
        {"`", "grave"},
    };
    if (auto it = NAMES.find(key); it != NAMES.end()) return it->second;
    // X11 names letters in lower case, so "K" becomes "k"; Shift has to be given as a modifier.
    if (key.size() == 1 && g_ascii_isalnum(key[0])) return std::string(1, static_cast<char>(g_ascii_tolower(key[0])));
    // Only the first digit is looked at, so "f5" gives "F5" and "F99" gets through too; the GDK
    // lookup in shortcut_to_accelerator turns down names that do not exist.
    if (key.size() >= 2 && (key[0] == 'F' || key[0] == 'f') && g_ascii_isdigit(key[1]))
        return "F" + std::string(key.substr(1));
    return {};
}

const char* x11_modifier(std::string_view name) {
    if (name == "Control" || name == "Ctrl" || name == "CommandOrControl" || name == "CmdOrCtrl") return "<Control>";
    if (name == "Command" || name == "Cmd" || name == "Super" || name == "Meta") return "<Super>";
    if (name == "Alt" || name == "Option") return "<Alt>";
    if (name == "Shift") return "<Shift>";
    return nullptr;
}

// One C callback serves all grabs; the data pointer tells which function to run, so it must stay
// alive while the grab does.
void on_keybinder(const char*, void* data) { (*static_cast<std::function<void()>*>(data))(); }

// Owns the callbacks, keyed by the exact accelerator string given to bind; unbinding needs that
// same spelling.
std::map<std::string, std::function<void()>*>& bound() {
    static std::map<std::string, std::function<void()>*> handlers;
    return handlers;
}

} // namespace

std::expected<std::string, std::string> shortcut_to_accelerator(std::string_view shortcut) {
    std::string out;
    while (true) {
        // Searching from the second character keeps a leading "+" as part of the name: "Control++"
        // leaves "+", reported as an invalid key, whereas "Control+" leaves nothing, reported as a
        // missing one.
        auto plus = shortcut.find('+', 1);
        std::string_view part = shortcut.substr(0, plus);
        if (plus == std::string_view::npos) {
            std::string key = x11_key_name(part);
            if (part.empty()) return std::unexpected("missing key");
            if (key.empty() || gdk_keyval_from_name(key.c_str()) == GDK_KEY_VoidSymbol)
                return std::unexpected(fmt::format("Couldn't identify \"{}\" as a valid key", part));
            return out + key;
        }
        const char* modifier = x11_modifier(part);
        if (!modifier) return std::unexpected(fmt::format("Couldn't identify \"{}\" as a valid modifier", part));
        // "Control+Command+Space" adds "<Control>", then "<Super>", and the last part, having no
        // "+" after it, is taken as the key "space".
        out += modifier;
        shortcut.remove_prefix(plus + 1);
    }
}

bool global_keys_grabbable() { return keybinder_supported(); }

bool bind_global_hotkey(const std::string& accelerator, std::function<void()> on_press) {
    static bool initialised = false;
    if (!keybinder_supported()) return false; // not an X11 session
    if (!initialised) {
        keybinder_init();
        initialised = true;
    }
    auto* handler = new std::function<void()>(std::move(on_press));
    // A refused grab keeps no pointer, so the callback is freed here and the map stays as it was.
    if (!keybinder_bind(accelerator.c_str(), on_keybinder, handler)) {
        delete handler;
        return false;
    }
    bound()[accelerator] = handler;
    return true;
}

void unbind_global_hotkey(const std::string& accelerator) {
    auto it = bound().find(accelerator);
    if (it == bound().end()) return;
    // The grab ends before its callback is deleted, so no press can reach a freed function.
    keybinder_unbind(accelerator.c_str(), on_keybinder);
    delete it->second;
    bound().erase(it);
}

} // namespace quillmoor::shell
