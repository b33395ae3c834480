/*
 * Lists one folder of an application bundle, sorted into nested bundles, plain subfolders and
 * files. browse_bundle_contents first refuses a sub-path that leaves the bundle, by its text and
 * then by its resolved links, and only then opens the folder and reads its entries. The caller's
 * is_bundle test decides which folders count as bundles. Nothing is kept between calls.
 */
#include "previews/bundles/bundle_listing.hpp"

#include <algorithm>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>

#include "persistence/files/paths.hpp"
#include "platform/file_io.hpp"
#include "platform/sys.hpp"
#include "support/utf8.hpp"

namespace quillmoor::previews::bundles {

namespace {

namespace sys = platform::sys;
using models::indexed_file::IndexedFile;

// Times before 1970 become 0, the same value disk_entry gives an entry without a status.
std::int64_t modified_seconds(const struct stat& info) { return info.st_mtim.tv_sec < 0 ? 0 : info.st_mtim.tv_sec; }

IndexedFile disk_entry(std::string_view raw_name, const std::string& path, const std::optional<struct stat>& info,
                       bool bundle) {
    IndexedFile file;
    file.name = support::utf8::lossy_utf8(raw_name);
    file.extension = persistence::files::extension_of(raw_name);
    file.path = support::utf8::lossy_utf8(path);
    // The size a folder's status gives is not that of its contents, so a bundle gets 0, as does an
    // entry whose status could not be read.
    file.size = bundle || !info ? 0 : static_cast<std::uint64_t>(info->st_size);
    file.modified_at = info ? modified_seconds(*info) : 0;
    file.is_bundle = bundle;
    return file;
}

// Lower-case first, then the bytes, so names that differ only in case stay in a fixed order.
void sort_case_blind(std::vector<std::string>& names) {
    std::vector<std::pair<std::string, std::string>> keyed;
    // std::move is only a cast here; the name is moved when the pair is built, after its key has
    // been made. "b", "a", "A" come out as "A", "a", "b".
    for (auto& name : names) keyed.emplace_back(support::utf8::to_lower_utf8(name), std::move(name));
    std::sort(keyed.begin(), keyed.end());
    names.clear();
    for (auto& [key, name] : keyed) names.push_back(std::move(name));
}

// A sub-path is a path relative to its bundle: an absolute one would replace
// the bundle when joined, and ".." would climb out of it.
bool leaves_by_name(std::string_view sub_path) {
    if (sub_path.starts_with('/')) return true;
    for (const auto& part : std::filesystem::path(sub_path))
        if (part == "..") return true;
    return false;
}

// Compares component by component, because a plain text prefix would place "/x/App.app2" inside
// "/x/App.app". A path lies within itself.
bool lies_within(const std::filesystem::path& path, const std::filesystem::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p)
        if (p == path.end() || *p != *r) return false;
    return true;
}

// A link inside the bundle may not lead the listing out of it either.
bool leaves_by_link(const std::string& dir, const std::string& bundle_path) {
    std::error_code ec;
    auto real_dir = std::filesystem::canonical(dir, ec);
    // A path that cannot be resolved counts as leaving, so doubt ends in refusal.
    if (ec) return true;
    auto real_bundle = std::filesystem::canonical(bundle_path, ec);
    return ec || !lies_within(real_dir, real_bundle);
}

std::string outside_message(const std::string& sub_path) { return "Path is outside the bundle: " + sub_path; }

} // namespace

std::expected<models::FolderContents, std::string> browse_bundle_contents(const std::string& bundle_path,
                                                                          const std::optional<std::string>& sub_path,
                                                                          const BundleTest& is_bundle) {
    // Tested before the join, so a refused sub-path never reaches the disk.
    if (sub_path && leaves_by_name(*sub_path)) return std::unexpected(outside_message(*sub_path));
    std::string dir = sub_path ? (std::filesystem::path(bundle_path) / *sub_path).string() : bundle_path;
    auto info = platform::sys::file_status(dir, sys::Follow::Links);
    if (!info || !S_ISDIR(info->st_mode)) return std::unexpected("Path not found: " + dir);
    // Comes after the status check because canonical fails on a missing path, which would then be
    // reported as outside instead of not found.
    if (sub_path && leaves_by_link(dir, bundle_path)) return std::unexpected(outside_message(*sub_path));
    auto fd = sys::open_directory(dir, sys::Follow::Links);
    if (!fd) return std::unexpected("Failed to read directory: " + platform::sys::os_error_text(fd.error().errno_code));

    models::FolderContents contents;
    std::set<std::string> subfolders;
    sys::DirectoryReader reader(fd->get());
    for (;;) {
        auto entry = reader.next();
        if (!entry || !*entry) break;
        std::string raw_name((*entry)->name);
        // Skips hidden entries, and with them "." and "..".
        if (raw_name.starts_with('.')) continue;
        std::string path = (std::filesystem::path(dir) / raw_name).string();
        // Links are followed, so a link to a folder is treated as a folder. A dangling link has no
        // status and is listed as a file with size and time 0.
        auto entry_info = sys::stat_at(fd->get(), raw_name.c_str(), sys::Follow::Links);
        std::optional<struct stat> known = entry_info ? std::optional(*entry_info) : std::nullopt;
        bool is_dir = known && S_ISDIR(known->st_mode);
        if (is_dir && is_bundle(path))
            contents.bundles.push_back(disk_entry(raw_name, path, known, true));
        else if (is_dir)
            subfolders.insert(support::utf8::lossy_utf8(raw_name));
        else
            contents.files.push_back(disk_entry(raw_name, path, known, false));
    }
    // The set merges raw names that turn into the same text once invalid UTF-8 is replaced. Only
    // subfolders are sorted; bundles and files stay in the order the folder was read.
    contents.subfolders.assign(subfolders.begin(), subfolders.end());
    sort_case_blind(contents.subfolders);
    return contents;
}

} // namespace quillmoor::previews::bundles
