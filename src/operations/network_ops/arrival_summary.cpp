/*
 * Builds the closing words for a folder upload that stopped part-way. The placed paths give the
 * names that arrived, and a walk of the local folder gives the regular files that are not among
 * them. Both lists go through the same phrase builder, which sorts and shortens them.
 */
#include "operations/network_ops/arrival_summary.hpp"

#include <algorithm>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "support/utf8.hpp"

namespace quillmoor::operations::network_ops {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t NAMES_SHOWN = 3;

// Sorting comes before the cut, so the names shown are the first in order. The names a to e give
// "5 files (a, b, c and 2 more)", a single name gives "1 file (a)".
std::string files_phrase(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    std::string listed;
    for (std::size_t i = 0; i < names.size() && i < NAMES_SHOWN; ++i) listed += (i == 0 ? "" : ", ") + names[i];
    if (names.size() > NAMES_SHOWN) listed += fmt::format(" and {} more", names.size() - NAMES_SHOWN);
    return fmt::format("{} file{} ({})", names.size(), names.size() == 1 ? "" : "s", listed);
}

std::string shown_name(const fs::path& path, const fs::path& root) {
    return support::utf8::lossy_utf8(path.lexically_relative(root).native());
}

// The local files the upload did not place.
std::vector<std::string> files_not_placed(const fs::path& root, const std::set<std::string>& placed) {
    std::vector<std::string> missing;
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        // Paths are compared as text, so a placed file is recognised only if its path is spelled
        // as the walk from `root` spells it.
        if (it->is_regular_file(kind) && !placed.contains(it->path().string()))
            missing.push_back(shown_name(it->path(), root));
    }
    return missing;
}

} // namespace

std::string arrival_summary(const fs::path& local_root, const std::vector<std::string>& placed,
                            PlacedFiles placed_files) {
    if (placed_files == PlacedFiles::TakenBack || placed.empty()) return " Nothing was left on the share.";
    std::vector<std::string> arrived;
    for (const auto& path : placed) arrived.push_back(shown_name(path, local_root));
    auto missing = files_not_placed(local_root, std::set<std::string>(placed.begin(), placed.end()));
    std::string text = " Arrived: " + files_phrase(arrived) + ".";
    if (!missing.empty()) text += " Not arrived: " + files_phrase(missing) + ".";
    return text;
}

} // namespace quillmoor::operations::network_ops
