/*
 * Makes names for files that are still being written, and deletes those left by processes that no
 * longer run. partial_name_beside() puts the pid into the name and partial_copy_owner() reads it
 * back, so the two must keep to one format. Both removal functions go through clear_from(), which
 * opens the root and starts clear_folder(); a Walk carries the device, the choice to descend and
 * the removed paths through the recursion.
 */
#include "operations/local/partial_copies.hpp"

#include <atomic>

#include <dirent.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include "operations/local/paths.hpp"
#include "platform/sys.hpp"
#include "platform/sys_files.hpp"
#include "platform/sys_process.hpp"

namespace quillmoor::operations::local {

namespace sys = platform::sys;

namespace {

constexpr std::string_view PARTIAL_MARK = ".quillmoor-part-";
constexpr std::size_t MAX_PART_NAME_BYTES = 255;

std::atomic<unsigned> partial_counter{0};

std::optional<std::uint64_t> decimal(std::string_view text) {
    // Nineteen digits always fit in 64 bits, so the loop below needs no overflow check.
    if (text.empty() || text.size() > 19) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

bool is_stale_partial(std::string_view name) {
    auto owner = partial_copy_owner(name);
    return owner && *owner != sys::current_pid() && !sys::process_exists(*owner);
}

struct Walk {
    dev_t device = 0;
    bool descend = true;
    std::vector<std::string> removed;
};

void clear_folder(const sys::Fd& dir, const std::string& folder, Walk& walk) {
    sys::DirectoryReader reader(dir.get());
    for (;;) {
        auto entry = reader.next();
        if (!entry || !*entry) return;
        std::string name((*entry)->name);
        auto type = (*entry)->type;
        // Some file systems report no entry type, so DT_UNKNOWN goes on to the stat below, which
        // decides.
        if (type != DT_DIR && type != DT_REG && type != DT_UNKNOWN) continue;
        auto st = sys::stat_at(dir.get(), name.c_str(), sys::Follow::NoLinks);
        // Another device number means something else is mounted here, and the walk stays on the
        // root's file system.
        if (!st || st->st_dev != walk.device) continue;
        if (S_ISDIR(st->st_mode)) {
            if (!walk.descend) continue;
            // Links are refused again when opening, in case the folder was replaced by a link
            // after the stat.
            auto sub = sys::open_directory(join(folder, name), sys::Follow::NoLinks);
            if (sub) clear_folder(*sub, join(folder, name), walk);
        } else if (S_ISREG(st->st_mode) && is_stale_partial(name) && sys::remove_file(join(folder, name))) {
            walk.removed.push_back(join(folder, name));
        }
    }
}

} // namespace

std::string partial_name_beside(const std::string& target) {
    std::string folder = parent_folder(target);
    unsigned n = ++partial_counter;
    std::string name = fmt::format(".{}{}{}-{}", last_component(target), PARTIAL_MARK, sys::current_pid(), n);
    // For pid 812 and counter 3, "a.txt" gives ".a.txt.quillmoor-part-812-3". If that form is over
    // the limit, the target's name is dropped: ".quillmoor-part-812-3".
    if (name.size() > MAX_PART_NAME_BYTES) name = fmt::format("{}{}-{}", PARTIAL_MARK, sys::current_pid(), n);
    return folder.empty() ? name : join(folder, name);
}

std::optional<std::uint32_t> partial_copy_owner(std::string_view name) {
    auto mark = name.rfind(PARTIAL_MARK);
    // The last mark counts, since the target's own name may contain one. A mark at 0 is the short
    // form; at 1 the target's name between the dots would be empty, which partial names do not
    // have.
    if (mark == std::string_view::npos || name.front() != '.' || mark == 1) return std::nullopt;
    auto numbers = name.substr(mark + PARTIAL_MARK.size());
    auto dash = numbers.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    auto pid = decimal(numbers.substr(0, dash));
    if (!pid || !decimal(numbers.substr(dash + 1)) || *pid > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(*pid);
}

namespace {

std::vector<std::string> clear_from(const std::string& root, Walk walk) {
    // The root itself may be a link to a folder, unlike the entries below it.
    auto st = sys::file_status(root, sys::Follow::Links);
    if (!st || !S_ISDIR(st->st_mode)) return {};
    walk.device = st->st_dev;
    auto dir = sys::open_directory(root, sys::Follow::Links);
    if (!dir) return {};
    clear_folder(*dir, root, walk);
    return walk.removed;
}

} // namespace

std::vector<std::string> remove_stale_partial_copies(const std::string& root) { return clear_from(root, Walk{}); }

std::vector<std::string> remove_stale_partial_copies_in(const std::string& folder) {
    Walk walk;
    walk.descend = false;
    return clear_from(folder, std::move(walk));
}

} // namespace quillmoor::operations::local
