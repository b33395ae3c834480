/*
 * Copies, merges, counts and removes folder trees by recursion over one shared listing function;
 * the first failure ends the walk and is passed up as text. A copy starts in copy_root and goes to
 * copy_entry, which sends folders to copy_tree and files and links to copy_file; copy_tree comes
 * back to copy_entry for each name it lists. The target mode and the identity of the copy's root
 * travel unchanged through that recursion. Entries are examined without following links, so a link
 * to a folder is handled as a link and not entered.
 */
#include "operations/local/tree_copy.hpp"

#include <cerrno>
#include <functional>

#include <fmt/format.h>
#include <sys/stat.h>

#include "operations/local/file_transfer.hpp"
#include "operations/local/log.hpp"
#include "operations/local/paths.hpp"
#include "platform/sys_files.hpp"

namespace quillmoor::operations::local {

namespace sys = platform::sys;

namespace {

enum class TargetFolder { New, Merge };

// Device and inode number together identify one folder however its path is spelled; an inode
// number alone can repeat on another file system.
struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
};

using EntryVisitor = std::function<std::expected<void, std::string>(const std::string& name)>;

// Calls `visit` with each name in the folder, in listing order.
std::expected<void, std::string> for_each_entry(const std::string& folder, const EntryVisitor& visit) {
    auto dir = sys::open_directory(folder, sys::Follow::Links);
    if (!dir)
        return std::unexpected(
            fmt::format("Failed to read directory '{}': {}", folder, sys::os_error_text(dir.error().errno_code)));
    sys::DirectoryReader reader(dir->get());
    for (;;) {
        auto entry = reader.next();
        if (!entry)
            return std::unexpected(
                fmt::format("Failed to read directory entry: {}", sys::os_error_text(entry.error().errno_code)));
        // An empty entry marks the end of the listing, which is the only successful way out of the
        // loop.
        if (!*entry) return {};
        auto visited = visit(std::string((*entry)->name));
        if (!visited) return visited;
    }
}

std::expected<void, std::string> create_target(const std::string& to, TargetFolder mode) {
    auto made = mode == TargetFolder::New ? sys::make_directory(to) : sys::make_directories(to);
    if (!made) return std::unexpected(fmt::format("Failed to create directory '{}': {}", to, made.error().message));
    if (mode == TargetFolder::Merge) {
        // A merge may meet something that is already there, so the path is checked to be a folder.
        // Links are followed here, which lets a link to a folder serve as the target.
        auto st = sys::file_status(to, sys::Follow::Links);
        if (!st || !S_ISDIR(st->st_mode))
            return std::unexpected(fmt::format("Failed to create directory '{}': {}", to, sys::os_error_text(ENOTDIR)));
    }
    return {};
}

std::expected<void, std::string> copy_tree(const std::string& from, const std::string& to, TargetFolder mode,
                                           const Identity& root);

std::expected<void, std::string> copy_entry(const std::string& from, const std::string& to, TargetFolder mode,
                                            const Identity& root) {
    auto st = sys::file_status(from, sys::Follow::NoLinks);
    if (!st) return std::unexpected(fmt::format("Failed to read directory entry: {}", st.error().message));
    // The copy's own root met inside the source: the target lies within it.
    if (st->st_dev == root.dev && st->st_ino == root.ino) return {};
    if (S_ISDIR(st->st_mode)) return copy_tree(from, to, mode, root);
    if (!S_ISREG(st->st_mode) && !S_ISLNK(st->st_mode)) {
        logger()->info("copy: left out special file {}", from);
        return {};
    }
    // In a new folder nothing is expected at the target, so an existing entry is an error there; a
    // merge replaces it.
    return copy_file(from, to, mode == TargetFolder::Merge ? ExistingTarget::Replace : ExistingTarget::Fail);
}

std::expected<void, std::string> copy_tree(const std::string& from, const std::string& to, TargetFolder mode,
                                           const Identity& root) {
    auto created = create_target(to, mode);
    if (!created) return created;
    return for_each_entry(
        from, [&](const std::string& name) { return copy_entry(join(from, name), join(to, name), mode, root); });
}

std::expected<void, std::string> copy_root(const std::string& from, const std::string& to, TargetFolder mode) {
    auto created = create_target(to, mode);
    if (!created) return created;
    // The root has to exist before its identity can be read, and the source is listed only
    // afterwards. Copying /a to /a/b creates /a/b first; the listing of /a then meets b, whose
    // device and inode equal `root`, and copy_entry skips it. Without that check the copy would
    // descend into itself.
    auto st = sys::file_status(to, sys::Follow::Links);
    Identity root = st ? Identity{st->st_dev, st->st_ino} : Identity{};
    return for_each_entry(
        from, [&](const std::string& name) { return copy_entry(join(from, name), join(to, name), mode, root); });
}

// Adds `path` and what lies below it to the running counts, the starting folder included. A folder
// holding one 10-byte file and one link gives folders 1, files 1, links 1 and bytes 10. Special
// files add to no count, in line with copy_entry leaving them out.
std::expected<void, std::string> add_to_summary(const std::string& path, TreeSummary& summary) {
    auto st = sys::file_status(path, sys::Follow::NoLinks);
    if (!st) return std::unexpected(fmt::format("Failed to read '{}': {}", path, st.error().message));
    if (S_ISLNK(st->st_mode))
        ++summary.links;
    else if (S_ISREG(st->st_mode))
        ++summary.files, summary.bytes += static_cast<std::uint64_t>(st->st_size);
    if (!S_ISDIR(st->st_mode)) return {};
    ++summary.folders;
    return for_each_entry(path, [&](const std::string& name) { return add_to_summary(join(path, name), summary); });
}

bool is_special(mode_t mode) { return !S_ISDIR(mode) && !S_ISREG(mode) && !S_ISLNK(mode); }

// Works from the bottom up, since remove_empty_directory needs a folder's contents gone first. A
// link is removed itself, and its target is left alone.
std::expected<void, std::string> remove_copied(const std::string& path, std::vector<std::string>& kept) {
    auto st = sys::file_status(path, sys::Follow::NoLinks);
    if (!st) return std::unexpected(fmt::format("Failed to read '{}': {}", path, st.error().message));
    if (is_special(st->st_mode)) {
        kept.push_back(path);
        return {};
    }
    if (!S_ISDIR(st->st_mode)) {
        auto removed = sys::remove_file(path);
        if (!removed) return std::unexpected(fmt::format("Failed to remove '{}': {}", path, removed.error().message));
        return {};
    }
    // Names first: the folder is not changed while it is listed.
    std::vector<std::string> names;
    auto listed = for_each_entry(path, [&](const std::string& name) -> std::expected<void, std::string> {
        names.push_back(name);
        return {};
    });
    if (!listed) return listed;
    // `kept` is shared by the whole recursion, so its growth shows that something below this
    // folder stayed. If a/b holds a FIFO, the size goes from 0 to 1 inside b, b stays, and a sees
    // the same growth and stays too.
    auto kept_before = kept.size();
    for (const auto& name : names)
        if (auto removed = remove_copied(join(path, name), kept); !removed) return removed;
    if (kept.size() > kept_before) return {};
    auto removed = sys::remove_empty_directory(path);
    if (!removed) return std::unexpected(fmt::format("Failed to remove '{}': {}", path, removed.error().message));
    return {};
}

} // namespace

std::expected<std::vector<std::string>, std::string> remove_copied_tree(const std::string& root) {
    std::vector<std::string> kept;
    // On failure the caller gets the error text alone, without the kept paths gathered so far;
    // entries removed before the failure are gone.
    auto removed = remove_copied(root, kept);
    if (!removed) return std::unexpected(removed.error());
    return kept;
}

std::expected<void, std::string> copy_dir_recursive(const std::string& from, const std::string& to) {
    return copy_root(from, to, TargetFolder::New);
}

std::expected<void, std::string> merge_dir_recursive(const std::string& from, const std::string& to) {
    return copy_root(from, to, TargetFolder::Merge);
}

std::expected<TreeSummary, std::string> summarize_tree(const std::string& root) {
    TreeSummary summary;
    auto walked = add_to_summary(root, summary);
    if (!walked) return std::unexpected(walked.error());
    return summary;
}

} // namespace quillmoor::operations::local
