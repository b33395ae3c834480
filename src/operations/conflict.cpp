/*
 * Describes the clash at a destination that is already taken, and finds a free path beside it.
 * Both name generators cut the target into folder, stem and extension, then let first_free test
 * one candidate after another against the disk. Nothing is created or reserved here: a free path
 * is a snapshot, true at the moment of the test.
 */
#include "operations/conflict.hpp"

#include <fmt/format.h>

#include "operations/local/entries.hpp"
#include "operations/local/paths.hpp"
#include "platform/sys_files.hpp"
#include "support/utf8.hpp"

namespace quillmoor::operations::conflict {

namespace sys = platform::sys;

namespace {

// Bound handed to the candidate sequence; once that runs dry, the stamped names take over.
constexpr std::uint32_t LOCAL_KEEP_BOTH_COUNT = 999;
// Time-stamped names tried after the numbered ones are all taken.
constexpr int STAMPED_ATTEMPTS = 1000;

// A dangling link has no target to measure, so the second look describes the link itself instead
// of giving 0 and 0.
local::SizeAndTime entry_size_and_time(const std::string& path) {
    auto st = sys::file_status(path, sys::Follow::Links);
    if (!st) st = sys::file_status(path, sys::Follow::NoLinks);
    if (!st) return {};
    return {static_cast<std::uint64_t>(st->st_size < 0 ? 0 : st->st_size), local::modified_seconds(*st)};
}

std::string first_free(const std::string& folder, Candidates candidates, const std::string& stem,
                       const std::string& extension) {
    auto place = [&](const std::string& name) { return folder.empty() ? name : local::join(folder, name); };
    while (auto name = candidates.next())
        if (!sys::entry_exists(place(*name))) return place(*name);
    // The clock is read once and the loop adds to it: with a stamp of 5000, "report.pdf" tries
    // "report (5001).pdf", then "report (5002).pdf".
    std::uint64_t stamp = support::keep_both::now_ms();
    std::string last;
    for (int i = 0; i < STAMPED_ATTEMPTS; ++i) {
        last = place(fmt::format("{} ({}){}", stem, stamp + static_cast<std::uint64_t>(i) + 1, extension));
        if (!sys::entry_exists(last)) return last;
    }
    return last;
}

struct SplitName {
    std::string stem;
    std::string extension;
};

SplitName split_name(const std::string& name) {
    auto dot = name.rfind('.');
    // A leading dot starts a hidden name, not an extension. ".." needs its own test because its
    // last dot is at position 1. "notes." splits into "notes" and ".", so the dot survives.
    if (name == ".." || dot == std::string::npos || dot == 0) return {support::utf8::lossy_utf8(name), ""};
    return {support::utf8::lossy_utf8(name.substr(0, dot)), "." + support::utf8::lossy_utf8(name.substr(dot + 1))};
}

} // namespace

std::optional<types::ConflictInfo> check_conflict(const std::string& source, const std::string& destination) {
    if (!sys::entry_exists(destination)) return std::nullopt;
    auto from = local::size_and_time(source);
    auto at = entry_size_and_time(destination);
    // The last flag is false when both paths lead to one entry, as when a.txt is renamed to A.txt
    // on a volume that ignores case.
    return types::ConflictInfo{support::utf8::lossy_utf8(source),
                               support::utf8::lossy_utf8(destination),
                               from.size,
                               from.modified,
                               at.size,
                               at.modified,
                               false,
                               !local::is_same_entry(source, destination)};
}

Candidates keep_both_candidates(const std::string& name, std::uint32_t max) {
    auto split = split_name(name);
    return Candidates(std::move(split.stem), std::move(split.extension), max);
}

std::string generate_keep_both_name(const std::string& target) {
    auto split = split_name(local::last_component(target));
    // The parts are copied into the sequence, not moved, because first_free needs them again for
    // stamped names.
    return first_free(local::parent_folder(target), Candidates(split.stem, split.extension, LOCAL_KEEP_BOTH_COUNT),
                      split.stem, split.extension);
}

std::string generate_keep_both_folder_name(const std::string& target) {
    std::string stem = support::utf8::lossy_utf8(local::last_component(target));
    return first_free(local::parent_folder(target), Candidates(stem, "", LOCAL_KEEP_BOTH_COUNT), stem, "");
}

} // namespace quillmoor::operations::conflict
