#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// The desktop's light or dark preference as the freedesktop desktop portal
// publishes it (org.freedesktop.portal.Settings, org.freedesktop.appearance
// color-scheme), read once and followed through its SettingChanged signal.
namespace quillmoor::platform::desktop_portal {

enum class ColorScheme { NoPreference, PreferDark, PreferLight };

// The portal's number: 1 prefers dark, 2 prefers light, anything else none.
ColorScheme color_scheme_from_portal(std::uint32_t value);

// Follows the portal's colour scheme. The callbacks run on the main context
// of the thread that started the watch: `on_scheme` with the first value and
// every change, `on_missing` once, instead, when no portal answers the
// setting (no session bus, no portal, a portal without it). Ending the watch
// stops both.
class ColorSchemeWatch {
public:
    using OnScheme = std::function<void(ColorScheme)>;
    using OnMissing = std::function<void(const std::string& why)>;

    // `bus_address`: a bus of the caller's choosing (tests); the session bus otherwise.
    static std::unique_ptr<ColorSchemeWatch> start(OnScheme on_scheme, OnMissing on_missing,
                                                   std::optional<std::string> bus_address = std::nullopt);
    ~ColorSchemeWatch();
    ColorSchemeWatch(const ColorSchemeWatch&) = delete;
    ColorSchemeWatch& operator=(const ColorSchemeWatch&) = delete;

    struct State;

private:
    explicit ColorSchemeWatch(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    std::shared_ptr<State> m_state;
};

} // namespace quillmoor::platform::desktop_portal
