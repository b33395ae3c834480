/*
 * Replaces the installed program folder with one unpacked from a package. The package goes into a
 * fresh sibling folder, is checked there for the expected executable, and only then reaches
 * swap_in_tree, so a failure up to that point leaves the installed tree as it was. Errors are
 * plain strings, and NEEDS_PACKAGE_MANAGER answers both for a system location and for a parent
 * folder that cannot be written.
 */
#include "updater/install.hpp"

#include <cerrno>
#include <filesystem>
#include <vector>

#include <fmt/format.h>
#include <sys/stat.h>

#include "platform/sys_exchange.hpp"
#include "platform/sys_files.hpp"
#include "updater/log.hpp"
#include "updater/package.hpp"
#include "updater/tree_swap.hpp"

namespace quillmoor::updater {

namespace {

// Trees the system's package manager owns are never replaced by us.
bool system_owned(const std::string& dir) {
    static const std::vector<std::string> SYSTEM = {"/usr", "/bin", "/sbin", "/lib", "/lib64", "/etc", "/snap"};
    if (dir == "/") return true;
    // The added slash limits the match to whole path components: "/usr/local/app" is refused,
    // "/usrdata/app" is not.
    for (const auto& root : SYSTEM)
        if (dir == root || dir.starts_with(root + "/")) return true;
    return false;
}

// A new private folder beside the tree, so the exchange stays on one file system.
std::expected<std::string, std::string> staging_beside(const InstalledTree& tree) {
    // For "/opt/app" the prefix is "/opt/.app.update-", a hidden sibling. `tree.dir` must not end
    // in a slash, or its parent_path would be the tree itself.
    auto parent = std::filesystem::path(tree.dir).parent_path();
    std::string prefix = (parent / ("." + std::filesystem::path(tree.dir).filename().string() + ".update-"));
    auto made = platform::sys::make_unique_directory(prefix);
    if (made) return *made;
    int code = made.error().errno_code;
    if (code == EACCES || code == EPERM || code == EROFS) return std::unexpected(std::string(NEEDS_PACKAGE_MANAGER));
    return std::unexpected(std::string("failed to create temporary directory"));
}

std::expected<void, std::string> holds_executable(const std::string& staging, const InstalledTree& tree) {
    // With NoLinks a symbolic link is judged as itself, so one under the executable's name fails
    // the regular-file test.
    auto st = platform::sys::file_status(staging + "/" + tree.executable, platform::sys::Follow::NoLinks);
    if (!st || !S_ISREG(st->st_mode) || (st->st_mode & S_IXUSR) == 0)
        return std::unexpected(
            fmt::format("invalid updater binary format: the package holds no `{}`", tree.executable));
    return {};
}

} // namespace

std::expected<InstalledTree, std::string> running_tree() {
    auto exe = platform::sys::read_link("/proc/self/exe");
    if (!exe) return std::unexpected(exe.error().message);
    std::filesystem::path path(*exe);
    return InstalledTree{path.parent_path().string(), path.filename().string()};
}

std::expected<std::string, std::string> install_package(std::string_view package, const InstalledTree& tree) {
    return install_package(package, tree, TreeMoves::system());
}

std::expected<std::string, std::string> install_package(std::string_view package, const InstalledTree& tree,
                                                        const TreeMoves& moves) {
    if (system_owned(tree.dir)) return std::unexpected(std::string(NEEDS_PACKAGE_MANAGER));
    auto staging = staging_beside(tree);
    if (!staging) return std::unexpected(staging.error());
    auto unpacked = unpack_package(package, *staging);
    if (unpacked) unpacked = holds_executable(*staging, tree);
    if (!unpacked) {
        // Reached when either unpacking or the executable check failed, as both report through
        // `unpacked`.
        remove_tree_quietly(*staging);
        return std::unexpected(unpacked.error());
    }
    // The staging folder becomes the installed one, so its private mode has to be widened before
    // the swap. A failure is only logged.
    if (!platform::sys::set_file_mode(*staging, 0755)) logger()->warn("Failed to open up {}", *staging);
    auto swapped = swap_in_tree(*staging, tree, moves);
    if (!swapped) return std::unexpected(swapped.error());
    (void)platform::sys::touch_entry(tree.dir);
    return tree.dir + "/" + tree.executable;
}

} // namespace quillmoor::updater
