/*
 * Keeps dated snapshots of the catalogue in a folder beside it and carries out the moves that put
 * one of them in place of a bad catalogue. Nothing is remembered in memory: the UTC stamp in a
 * copy's name alone decides its age, its rank and its removal. Taking a copy runs the cheap tests
 * first, then the inspection, then the write, and thins out old copies last. For a restore,
 * set_aside has to clear the place before restore_copy will write there.
 */
#include "persistence/db/catalogue_copies.hpp"

#include <algorithm>
#include <ctime>
#include <vector>

#include <fmt/format.h>

#include "persistence/db/catalogue_check.hpp"
#include "persistence/db/connection.hpp"
#include "persistence/db/log_mark.hpp"
#include "platform/file_io.hpp"
#include "platform/sys_space.hpp"
#include "support/error.hpp"
#include "support/log.hpp"

namespace quillmoor::persistence::store {

namespace {

namespace fs = std::filesystem;

// A full name such as quillmoor-20261218-013000.db has 10 + 15 + 3 = 28 characters, a length
// copy_stamps relies on.
constexpr std::string_view COPY_PREFIX = "quillmoor-";
constexpr std::string_view COPY_SUFFIX = ".db";
constexpr std::size_t STAMP_LENGTH = 15; // YYYYMMDD-HHMMSS

auto copies_logger() { return support::log::get("quillmoor_lib::persistence::store"); }

std::tm utc_of(std::int64_t unix_seconds) {
    std::time_t t = static_cast<std::time_t>(unix_seconds);
    std::tm parts{};
    gmtime_r(&t, &parts);
    return parts;
}

std::string stamp_of(std::int64_t unix_seconds) {
    auto t = utc_of(unix_seconds);
    return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                       t.tm_min, t.tm_sec);
}

// Inverse of stamp_of, read as UTC. Text that does not yield all six numbers gives 0, the start of
// 1970, so the age test in keep_recent_copy takes it for long overdue.
std::int64_t unix_of(const std::string& stamp) {
    std::tm t{};
    if (std::sscanf(stamp.c_str(), "%4d%2d%2d-%2d%2d%2d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min,
                    &t.tm_sec) != 6)
        return 0;
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    return static_cast<std::int64_t>(timegm(&t));
}

DbError copy_file_error(std::string_view what, const fs::path& path, const std::string& cause) {
    return DbError::access(fmt::format("Failed to {} {}: {}", what, path.string(), cause));
}

// The copies' stamps, oldest first; the names sort as their times do.
std::vector<std::string> copy_stamps(const fs::path& catalogue) {
    std::vector<std::string> stamps;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(copies_dir(catalogue), ec)) {
        auto name = entry.path().filename().string();
        // The length test also drops unfinished files, whose added ".partial" makes 36 characters
        // instead of 28.
        if (name.size() != COPY_PREFIX.size() + STAMP_LENGTH + COPY_SUFFIX.size()) continue;
        if (!name.starts_with(COPY_PREFIX) || !name.ends_with(COPY_SUFFIX)) continue;
        stamps.push_back(name.substr(COPY_PREFIX.size(), STAMP_LENGTH));
    }
    std::sort(stamps.begin(), stamps.end());
    return stamps;
}

fs::path copy_path(const fs::path& catalogue, const std::string& stamp) {
    return copies_dir(catalogue) / fmt::format("{}{}{}", COPY_PREFIX, stamp, COPY_SUFFIX);
}

std::string taken_text(const std::string& stamp) {
    auto t = utc_of(unix_of(stamp));
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02} UTC", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                       t.tm_min);
}

void remove_older_copies(const fs::path& catalogue, std::size_t keep) {
    auto stamps = copy_stamps(catalogue);
    // Adding keep to i, rather than subtracting it from the size, avoids unsigned wrap-around when
    // there are fewer copies than keep. With five stamps and keep 2, indexes 0 to 2 go. A failed
    // removal is only logged, as the new copy is already in place.
    for (std::size_t i = 0; i + keep < stamps.size(); ++i)
        if (auto removed = platform::sys::remove_file(copy_path(catalogue, stamps[i]).string()); !removed)
            copies_logger()->warn("Could not remove an old catalogue copy: {}", removed.error().message);
}

// VACUUM INTO writes a compact copy from one read snapshot, on a connection
// of its own: the writer goes on meanwhile.
DbResult<void> write_copy(const fs::path& catalogue, const fs::path& target) {
    // VACUUM INTO refuses a target that already has content, so a leftover from an interrupted run
    // has to go first.
    auto partial = target.string() + ".partial";
    (void)platform::sys::remove_file(partial);
    auto conn = TRY(Connection::open_read_only(catalogue));
    auto copied = conn.execute("VACUUM INTO ?1", partial);
    if (!copied) {
        (void)platform::sys::remove_file(partial);
        return std::unexpected(copied.error());
    }
    // The final name appears only once the copy is complete, so copy_stamps never lists half a
    // file; NoReplace protects a copy already there.
    auto renamed = platform::sys::rename_entry(partial, target.string(), platform::sys::RenameMode::NoReplace);
    if (!renamed) return std::unexpected(copy_file_error("keep the copy", target, renamed.error().message));
    return {};
}

bool room_for_copy(const fs::path& catalogue) {
    auto status = platform::sys::file_status(catalogue.string(), platform::sys::Follow::Links);
    auto available = platform::sys::available_bytes(catalogue.parent_path().string());
    if (!status || !available) return false;
    // Halving the free space cannot overflow as doubling the size could. A 3 GB catalogue needs
    // more than 6 GB free; exactly 6 GB is refused.
    return *available / 2 > static_cast<std::uint64_t>(status->st_size);
}

} // namespace

fs::path copies_dir(const fs::path& catalogue) { return catalogue.parent_path() / "catalogue-copies"; }

std::optional<CatalogueCopy> newest_copy(const fs::path& catalogue) {
    auto stamps = copy_stamps(catalogue);
    if (stamps.empty()) return std::nullopt;
    return CatalogueCopy{copy_path(catalogue, stamps.back()), taken_text(stamps.back())};
}

DbResult<bool> keep_recent_copy(const fs::path& catalogue, std::int64_t now_unix, const CopyPolicy& policy) {
    auto stamps = copy_stamps(catalogue);
    // With the default period of 86400 seconds, a copy 86399 seconds old ends the call here and
    // one of 86400 does not.
    if (!stamps.empty() && now_unix - unix_of(stamps.back()) < policy.every_seconds) return false;
    if (!room_for_copy(catalogue)) {
        copies_logger()->info("No catalogue copy taken: the disk has no room for it");
        return false;
    }
    // A bad catalogue must not be copied: each new copy can push out an older one, so the sound
    // copies would be lost in turn.
    auto inspection = TRY(inspect_catalogue(catalogue));
    if (inspection.fault != CatalogueFault::None) {
        copies_logger()->error("No catalogue copy taken: the catalogue is damaged ({})", inspection.finding);
        return false;
    }
    if (auto made = platform::sys::make_directories(copies_dir(catalogue).string()); !made)
        return std::unexpected(copy_file_error("create", copies_dir(catalogue), made.error().message));
    auto stamp = stamp_of(now_unix);
    // The new stamp must exceed all the others, so that remove_older_copies counts it as the
    // newest. With a period of 0, a second call within one second gets this far.
    if (!stamps.empty() && stamps.back() >= stamp) return false; // a copy of this second exists
    TRY(write_copy(catalogue, copy_path(catalogue, stamp)));
    remove_older_copies(catalogue, policy.keep);
    return true;
}

fs::path aside_path(const fs::path& catalogue, SetAside what, std::string_view reason, std::int64_t now_unix) {
    auto kept = catalogue.parent_path() / fmt::format("quillmoor-{}-{}.db", reason, stamp_of(now_unix));
    return what == SetAside::Catalogue ? kept : log_path(kept);
}

DbResult<fs::path> set_aside(const fs::path& catalogue, SetAside what, std::string_view reason, std::int64_t now_unix) {
    auto kept = aside_path(catalogue, SetAside::Catalogue, reason, now_unix);
    std::vector<std::pair<fs::path, fs::path>> moves;
    if (what == SetAside::Catalogue) moves.emplace_back(catalogue, kept);
    // SQLite finds a log by its database's file name, so the log and index take names derived from
    // kept and still belong to it after the move.
    moves.emplace_back(log_path(catalogue), log_path(kept));
    moves.emplace_back(log_index_path(catalogue), log_index_path(kept));
    std::optional<fs::path> first;
    for (const auto& [from, to] : moves) {
        if (!platform::sys::entry_exists(from.string())) continue;
        auto moved = platform::sys::rename_entry(from.string(), to.string(), platform::sys::RenameMode::NoReplace);
        if (!moved) return std::unexpected(copy_file_error("move aside", from, moved.error().message));
        if (!first) first = to;
    }
    // The mark described the log that went with the file.
    (void)platform::sys::remove_file(log_mark_path(catalogue).string());
    // When none of the files existed, the answer is the name the catalogue would have been given.
    return first.value_or(kept);
}

DbResult<void> restore_copy(const fs::path& catalogue, const CatalogueCopy& copy) {
    if (platform::sys::entry_exists(catalogue.string()))
        return std::unexpected(copy_file_error("restore over", catalogue, "a catalogue is in place"));
    auto copied = platform::file_io::copy_file_atomically(copy.path.string(), catalogue.string());
    if (!copied) return std::unexpected(copy_file_error("restore", copy.path, copied.error().message));
    return {};
}

} // namespace quillmoor::persistence::store
