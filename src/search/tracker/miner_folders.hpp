#pragma once

// The folders Tracker's files miner indexes with everything below them, as
// its settings name them ("index-recursive-directories"), and whether a
// folder is already among them.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gio/gio.h>

#include "search/provider/search_error.hpp"
#include "search/tracker/gobject_ref.hpp"

namespace quillmoor::search::tracker {

// The files miner's settings schema.
inline constexpr const char* MINER_SETTINGS_SCHEMA = "org.freedesktop.Tracker3.Miner.Files";

// The miner's list of folders indexed recursively, read and written through GSettings.
class MinerFolders {
public:
    // Through the default settings backend (what the miner of the desktop
    // reads), or through the key file `keyfile` when it is given.
    static provider::SearchResult<MinerFolders> open(const std::optional<std::filesystem::path>& keyfile);

    // The entries as stored ("&DOCUMENTS", "$HOME/x", "/srv/a", …).
    std::vector<std::string> entries() const;
    provider::SearchResult<void> set_entries(const std::vector<std::string>& entries);

private:
    explicit MinerFolders(GRef<GSettings> settings) : m_settings(std::move(settings)) {}

    GRef<GSettings> m_settings;
};

// The folder an entry names after the miner's own aliases: "&DESKTOP" and
// the other user folders, a leading "~" or "$VAR". nullopt when it names
// nothing (an unset variable, a user folder that is unset or the home folder).
std::optional<std::string> expand_miner_folder(std::string_view entry);

// True when `folder` is one of the entries' folders or lies below one.
bool covered_by(const std::vector<std::string>& entries, std::string_view folder);

} // namespace quillmoor::search::tracker
