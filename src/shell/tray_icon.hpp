#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/menu_bar.hpp"
#include "support/error.hpp"

namespace quillmoor::shell {

// The menu-bar icon: an indicator with its own menu. Its title stands in for
// the tooltip this desktop's indicators lack.
class TrayIcon {
public:
    // Builds the icon with `entries` as its menu; activations report item ids.
    // The image is written to `image_dir` (our private temporary folder).
    static support::Result<std::shared_ptr<TrayIcon>> create(const std::filesystem::path& image_dir,
                                                             const std::vector<MenuEntry>& entries,
                                                             std::function<void(std::string_view)> on_item);
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    // Sets the tooltip text; callable from any thread.
    void set_tooltip(std::string text);
    // The tooltip last set, empty before the first.
    std::string tooltip() const;

private:
    TrayIcon() = default;
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Writes the icon image (a 44 x 44 greyscale PNG with alpha) into `dir` and
// returns its path.
support::Result<std::filesystem::path> write_tray_image(const std::filesystem::path& dir);

} // namespace quillmoor::shell
