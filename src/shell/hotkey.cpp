/*
 * Swaps the system-wide show-window grab from one shortcut to another and remembers the text in
 * force. Registration from a hotkey definition and the preference's registrar both go through the
 * same rebind, which parses first, then releases the old grab and takes the new one on the main
 * thread, and records the text only when that worked. A failure carries its stage and cause, from
 * which the callers build their own message.
 */
#include "shell/hotkey.hpp"

#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "shell/main_thread.hpp"

namespace quillmoor::global_shortcut {

std::optional<std::string> GlobalHotkeyState::current() const {
    std::lock_guard lock(m_mutex);
    return m_current;
}

// The grab itself happens on the main thread; a caller elsewhere waits for it.
std::expected<void, ShortcutFailure> rebind_show_window_shortcut(GlobalHotkeyState& state, const std::string& text,
                                                                 std::function<void()> show_window) {
    // Parsed before the lock and before any grab is touched, so text that cannot be read leaves
    // the current shortcut working.
    auto accelerator = shell::shortcut_to_accelerator(text);
    if (!accelerator) return std::unexpected(ShortcutFailure{ShortcutFailure::Parse, accelerator.error()});
    std::lock_guard lock(state.m_mutex);
    bool bound = false;
    bool grabbable = true;
    shell::run_on_main_and_wait([&] {
        grabbable = shell::global_keys_grabbable();
        // The state keeps the text form but grabs are released by accelerator, so
        // "Control+Super+Space" is turned into "<Control><Super>space" again here.
        std::optional<std::string> previous;
        if (state.m_current)
            if (auto old = shell::shortcut_to_accelerator(*state.m_current)) previous = *old;
        // Released before the new grab is tried, since both may be the same combination.
        if (previous) shell::unbind_global_hotkey(*previous);
        // The callback is copied, not moved, because putting the previous grab back needs it a
        // second time.
        bound = shell::bind_global_hotkey(*accelerator, show_window);
        // A refused shortcut must not leave the user without one: the previous grab comes back.
        if (!bound && previous) shell::bind_global_hotkey(*previous, show_window);
    });
    if (!bound)
        return std::unexpected(
            ShortcutFailure{ShortcutFailure::Register, grabbable ? "the key combination is taken by another program"
                                                                 : "this session has no X11 display to grab keys on"});
    state.m_current = text;
    return {};
}

namespace {

// The shortcut as this desktop names its keys: Ctrl and Super, not Control
// and Command. Only what is logged and shown reads so; the stored text keeps its form.
std::string desktop_words(std::string text) {
    // The longest name goes first: with "Command" replaced earlier, "CommandOrControl" would come
    // out as "SuperOrCtrl".
    for (auto [from, to] : {std::pair<std::string_view, std::string_view>{"CommandOrControl", "Ctrl"},
                            {"Command", "Super"},
                            {"Control", "Ctrl"}}) {
        for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    }
    return text;
}

} // namespace

std::expected<void, std::string> register_show_window_hotkey(GlobalHotkeyState& state, const GlobalHotkeyDef& def,
                                                             std::function<void()> show_window) {
    const std::string text = def.to_shortcut_string();
    auto done = rebind_show_window_shortcut(state, text, std::move(show_window));
    if (done) return {};
    const char* shape = done.error().stage == ShortcutFailure::Parse ? "Failed to parse shortcut '{}': {}"
                                                                     : "Failed to register shortcut '{}': {}";
    // The format is picked at run time, hence fmt::runtime; both texts must keep taking two
    // arguments, shortcut then cause.
    return std::unexpected(fmt::format(fmt::runtime(shape), desktop_words(text), done.error().cause));
}

} // namespace quillmoor::global_shortcut

namespace quillmoor::shell {

// Parsing only: nothing is grabbed, so a combination held by another program passes here and is
// refused in replace.
std::expected<void, std::string> ShellShortcutRegistrar::check(std::string_view accelerator) {
    auto parsed = shell::shortcut_to_accelerator(accelerator);
    if (!parsed) return std::unexpected(parsed.error());
    return {};
}

std::expected<void, std::string> ShellShortcutRegistrar::replace(std::string_view accelerator) {
    auto done = global_shortcut::rebind_show_window_shortcut(*m_state, std::string(accelerator), m_show_window);
    if (!done) return std::unexpected(done.error().cause);
    return {};
}

} // namespace quillmoor::shell
