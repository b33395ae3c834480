/*
 * Works out which files of a batch would clash with a name in a local folder, without writing
 * anything. plan_conflicts asks local_case once how the folder compares names, probes a target per
 * file with local_slot, and looks in a map of names that earlier files will occupy. Clashes
 * without an answer are reported with the source's figures from source_stats. The map is filled as
 * the batch is walked, so the order of the files matters.
 */
#include "operations/plan.hpp"

#include <map>

#include "operations/local/entries.hpp"
#include "operations/local/paths.hpp"
#include "platform/sys_files.hpp"
#include "support/utf8.hpp"

namespace quillmoor::operations::plan {

namespace sys = platform::sys;
using persistence::files::FileInfo;
using types::ConflictInfo;

namespace {

// What will occupy a target once the earlier files of the batch are placed.
struct Occupant {
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    bool can_replace = true;
};

// A null or negative size counts as 0, and so does a missing time.
Occupant own_occupant(const FileInfo& file) {
    std::uint64_t size = file.size && *file.size > 0 ? static_cast<std::uint64_t>(*file.size) : 0;
    return {size, file.modified_at.value_or(0), true};
}

// The braces fill ConflictInfo by position, so their order must follow its fields; the lone false
// is the folder flag.
ConflictInfo clash(const FileInfo& file, const Slot& slot, const Occupant& there) {
    auto [size, modified] = source_stats(file);
    return {file.path, slot.display_path, size, modified, there.size, there.modified, false, there.can_replace};
}

} // namespace

bool local_case(const std::string& folder) {
    std::string name = local::last_component(folder);
    if (name.empty() || !support::utf8::is_valid_utf8(name)) return false;
    std::string probe = support::utf8::swap_case(name);
    // A name without letters, such as "2024", swaps to itself and would match on any volume, so it
    // proves nothing and counts as case-sensitive.
    if (probe == name) return false;
    std::string parent = local::parent_folder(folder);
    std::string sibling = parent.empty() ? probe : local::join(parent, probe);
    return local::is_same_entry(sibling, folder);
}

Slot local_slot(const std::string& source_path, const std::string& name, const std::string& destination_folder) {
    std::string target = local::join(destination_folder, name);
    Slot slot{support::utf8::lossy_utf8(target), support::utf8::lossy_utf8(target)};
    if (!sys::entry_exists(target)) return slot;
    auto st = sys::file_status(target, sys::Follow::Links);
    // A link whose destination can't be read is described by the link itself. If this fails too,
    // the slot is still taken, with size and time 0.
    if (!st) st = sys::file_status(target, sys::Follow::NoLinks);
    slot.taken = true;
    slot.size = st && st->st_size > 0 ? static_cast<std::uint64_t>(st->st_size) : 0;
    slot.modified = st ? local::modified_seconds(*st) : 0;
    // A file copied into its own folder meets itself here, and replacing it would overwrite the
    // source.
    slot.can_replace = !local::is_same_entry(source_path, target);
    return slot;
}

std::pair<std::uint64_t, std::int64_t> source_stats(const FileInfo& file) {
    if (!file.remote_id) {
        if (auto st = local::status_of(file.path))
            return {static_cast<std::uint64_t>(st->st_size < 0 ? 0 : st->st_size), local::modified_seconds(*st)};
    }
    auto own = own_occupant(file);
    return {own.size, own.modified};
}

// Probes every target, then walks the batch in order, remembering where the
// earlier files will land so two files bound for one name clash too.
std::vector<ConflictInfo> plan_conflicts(std::span<const FileInfo> batch, const std::string& destination_folder,
                                         const types::Resolutions& resolutions) {
    bool fold_case = local_case(destination_folder);
    std::map<std::string, Occupant> landing;
    std::vector<ConflictInfo> conflicts;
    for (const auto& file : batch) {
        Slot slot = local_slot(file.path, file.name, destination_folder);
        std::string key = fold_case ? support::utf8::to_lower_utf8(slot.key) : slot.key;
        std::optional<Occupant> there;
        // What is on disk takes precedence over what the map remembers.
        if (slot.taken)
            there = Occupant{slot.size, slot.modified, slot.can_replace};
        else if (auto it = landing.find(key); it != landing.end())
            there = it->second;
        auto answer = types::answer_for(resolutions, file.path);
        if (there && !answer) {
            conflicts.push_back(clash(file, slot, *there));
            // The occupant keeps the name while the clash is open. With three unanswered files
            // named a.txt and none on disk, the second and third are both reported against the
            // first.
            landing[key] = *there;
        } else if (!there || *answer == types::ResolutionChoice::Replace) {
            // If the name was occupied, the first branch has already ruled out a missing answer,
            // so *answer holds a value in this test.
            landing[key] = own_occupant(file);
        } else {
            // Keep both and skip leave the name with its present occupant.
            landing[key] = *there;
        }
    }
    return conflicts;
}

} // namespace quillmoor::operations::plan
