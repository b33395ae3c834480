#include "updater/install.hpp"

#include <cerrno>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/sys_files.hpp"
#include "support/log.hpp"
#include "updater/package.hpp"
#include "updater/tree_swap.hpp"

namespace quillmoor::updater {

namespace {

auto logger() { return support::log::get("quillmoor_lib::updater"); }

// Trees the system's package manager owns are never replaced by us.
bool system_owned(const std::string& dir) {
    static const std::vector<std::string> SYSTEM = {"/usr", "/bin", "/sbin", "/lib", "/lib64", "/etc", "/snap"};
    if (dir == "/") return true;
    for (const auto& root : SYSTEM)
        if (dir == root || dir.starts_with(root + "/")) return true;
    return false;
}

// A new private folder beside the tree, so the exchange stays on one file system.
std::expected<std::string, std::string> staging_beside(const InstalledTree& tree) {
    auto parent = std::filesystem::path(tree.dir).parent_path();
    std::string pattern = (parent / ("." + std::filesystem::path(tree.dir).filename().string() + ".update-XXXXXX"));
    if (::mkdtemp(pattern.data())) return pattern;
    if (errno == EACCES || errno == EPERM || errno == EROFS) return std::unexpected(std::string(NEEDS_PACKAGE_MANAGER));
    return std::unexpected(std::string("failed to create temporary directory"));
}

std::expected<void, std::string> holds_executable(const std::string& staging, const InstalledTree& tree) {
    struct stat st {};
    std::string exe = staging + "/" + tree.executable;
    if (::lstat(exe.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IXUSR) == 0)
        return std::unexpected(
            fmt::format("invalid updater binary format: the package holds no `{}`", tree.executable));
    return {};
}

void remove_quietly(const std::string& dir) {
    if (auto removed = platform::sys::remove_tree(dir); !removed)
        logger()->warn("Failed to remove {}: {}", dir, removed.error().message);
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
        remove_quietly(*staging);
        return std::unexpected(unpacked.error());
    }
    if (::chmod(staging->c_str(), 0755) != 0) logger()->warn("Failed to open up {}", *staging);
    auto swapped = swap_in_tree(*staging, tree, moves);
    if (!swapped) return std::unexpected(swapped.error());
    ::utimensat(AT_FDCWD, tree.dir.c_str(), nullptr, 0);
    return tree.dir + "/" + tree.executable;
}

} // namespace quillmoor::updater
