#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// The records the update commands and event hand to the interface.
namespace quillmoor::updater::types {

// The offered release: normalised version, notes and RFC 3339 date ("" when none).
struct UpdateInfo {
    std::string version;
    std::string notes;
    std::string pub_date;
};

// The answer of "check_for_updates".
struct UpdateCheckResult {
    std::string current_version;
    std::optional<UpdateInfo> minor_update;
    // False in a build that has no update service to ask: nothing was checked.
    bool update_service = true;
};

enum class InstallPhase { Downloading, Installing, Complete, Error };

// The payload of "update-install-progress".
struct UpdateInstallProgress {
    std::uint32_t progress = 0;
    std::optional<std::uint64_t> content_length;
    std::uint64_t downloaded = 0;
    InstallPhase phase = InstallPhase::Downloading;
};

nlohmann::ordered_json to_json(const UpdateCheckResult& result);
nlohmann::ordered_json to_json(const UpdateInstallProgress& progress);

// Percent of `total` received, truncated; 0 while the total is unknown or 0.
std::uint32_t percent_of(std::uint64_t downloaded, std::optional<std::uint64_t> total);

} // namespace quillmoor::updater::types
