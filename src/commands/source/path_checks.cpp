/*
 * Decides whether a folder may become a local source. The file system is asked first and the
 * stored sources after it, and the first objection ends the checks. A Verdict has three outcomes:
 * an error text when a lookup failed, a value holding an objection, or a value holding none, which
 * means the path passed.
 */
#include "commands/source/path_checks.hpp"

#include <fcntl.h>

#include "persistence/settings/keys.hpp"
#include "persistence/settings/settings.hpp"
#include "persistence/settings/text.hpp"
#include "persistence/sources/overlap.hpp"
#include "platform/sys.hpp"
#include "platform/volume_boundary.hpp"

namespace quillmoor::commands::source {

namespace {

using models::AddSourceResult;
using Verdict = std::expected<std::optional<AddSourceResult>, std::string>;
namespace sys = platform::sys;

// Steps 1 to 3: what the file system says about the path (links followed).
std::optional<AddSourceResult> file_system_objection(const std::string& path) {
    auto metadata = sys::stat_at(AT_FDCWD, path.c_str(), sys::Follow::Links);
    // Any failed lookup counts as missing, including a dangling link, because links are followed.
    if (!metadata) return AddSourceResult::path_missing(path);
    if (!S_ISDIR(metadata->st_mode)) return AddSourceResult::not_a_directory(path);
    // The directory is really opened, as its mode bits alone would not settle whether this process
    // can list it.
    if (!sys::open_directory(path, sys::Follow::Links)) return AddSourceResult::permission_denied(path);
    return std::nullopt;
}

AddSourceResult overlap_objection(const std::string& path, persistence::sources::Overlap overlap) {
    // Read before the source is moved out of the overlap below.
    auto type = overlap.contains ? AddSourceResult::OverlapType::Parent : AddSourceResult::OverlapType::Child;
    return AddSourceResult::path_overlap(path, std::move(overlap.source), type);
}

} // namespace

bool read_allow_system_drive_sources(const persistence::store::Database& db) {
    auto text = persistence::settings::read_key(db, persistence::settings::keys::ALLOW_SYSTEM_DRIVE_SOURCES);
    return text && persistence::settings::parse_bool(*text);
}

std::string without_trailing_slashes(std::string path) {
    auto end = path.find_last_not_of('/');
    // A path without any other character lands here: "///" becomes "/", while "" stays empty.
    if (end == std::string::npos) return path.empty() ? path : std::string("/");
    // For "/a/b//" the last other character is at index 3, so four characters remain: "/a/b".
    path.resize(end + 1);
    return path;
}

bool names_system_root(const std::string& path) {
    return volume_boundary::is_system_root(path) || persistence::sources::normalize_path(path) == "/";
}

Verdict validate_local_source_path(const std::string& path, const persistence::store::Database& db,
                                   bool allow_system_root) {
    // The system calls read the path only up to a NUL: "/home/a\0/etc" would
    // be checked as "/home/a" and then stored whole.
    if (path.find('\0') != std::string::npos) return AddSourceResult::path_missing(path);
    if (auto objection = file_system_objection(path)) return objection;
    // Asked before the root and overlap checks, so a folder already stored is reported as
    // existing, even "/" with the switch off.
    auto same = TRY(persistence::sources::find_source_of_same_folder(db, path));
    if (same) return AddSourceResult::already_exists(path);
    if (!allow_system_root && names_system_root(path)) return AddSourceResult::system_root_blocked(path);
    auto overlap = TRY(persistence::sources::find_overlapping_source(db, path));
    if (overlap) return overlap_objection(path, std::move(*overlap));
    return std::optional<AddSourceResult>{};
}

} // namespace quillmoor::commands::source
