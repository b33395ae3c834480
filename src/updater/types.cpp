/*
 * Turns update results and progress into JSON in a fixed key order, writing null for an absent
 * update or length so that the key is still there, and works out the download percentage.
 */
#include "updater/types.hpp"

#include <limits>

namespace quillmoor::updater::types {

namespace {

const char* phase_name(InstallPhase phase) {
    switch (phase) {
    case InstallPhase::Downloading: return "downloading";
    case InstallPhase::Installing: return "installing";
    case InstallPhase::Complete: return "complete";
    // Leaves the switch for the shared return, which also answers for a value outside the enum.
    case InstallPhase::Error: break;
    }
    return "error";
}

} // namespace

nlohmann::ordered_json to_json(const UpdateCheckResult& result) {
    nlohmann::ordered_json out;
    out["currentVersion"] = result.current_version;
    if (result.minor_update)
        out["minorUpdate"] = {{"version", result.minor_update->version},
                              {"notes", result.minor_update->notes},
                              {"pubDate", result.minor_update->pub_date}};
    else
        out["minorUpdate"] = nullptr;
    out["updateService"] = result.update_service;
    return out;
}

nlohmann::ordered_json to_json(const UpdateInstallProgress& progress) {
    nlohmann::ordered_json out;
    out["progress"] = progress.progress;
    if (progress.content_length)
        out["contentLength"] = *progress.content_length;
    else
        out["contentLength"] = nullptr;
    out["downloaded"] = progress.downloaded;
    out["phase"] = phase_name(progress.phase);
    return out;
}

// Drops the fraction, so 1 of 3 gives 33, and does not stop at 100: 150 of 100 gives 150. An
// unknown or zero total gives 0.
std::uint32_t percent_of(std::uint64_t downloaded, std::optional<std::uint64_t> total) {
    if (!total || *total == 0) return 0;
    // Multiplying as double avoids the overflow that a large 64-bit count times 100 could cause.
    double share = static_cast<double>(downloaded) * 100.0 / static_cast<double>(*total);
    if (!(share > 0)) return 0;
    // Converting a double beyond the target's range is undefined, so it is capped first.
    if (share >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(share);
}

} // namespace quillmoor::updater::types
