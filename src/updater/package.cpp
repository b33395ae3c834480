/*
 * Unpacks a package by streaming its tar entries from a libarchive reader to a disk writer.
 * `place_entry` judges an entry by its name, type and link text and rewrites its path below
 * `target` before anything of it is written. Where a link really leads depends on other links, so
 * `check_links` walks the finished tree afterwards. The top folder's name is carried from entry to
 * entry in `top`. The first failure ends the unpack and leaves what was already written in
 * `target`, so clearing that folder falls to the caller.
 */
#include "updater/package.hpp"

#include <deque>
#include <filesystem>
#include <memory>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>

namespace quillmoor::updater {

namespace {

namespace fs = std::filesystem;

// Also closes the reader, so early returns need no cleanup of their own.
struct ReaderDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriterDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};

// Drops empty and "." parts but keeps "..", which the callers judge: "./a//../b/" gives "a", ".."
// and "b". The parts are views into `path`, which must outlive them.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        auto part = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!part.empty() && part != ".") parts.push_back(part);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return parts;
}

// The entry's name below the archive's single top folder; empty for that folder.
std::string_view below_top(std::string_view name) {
    while (name.starts_with("./")) name.remove_prefix(2);
    // "./app/bin/x" becomes "bin/x"; "app" and "app/" both become empty.
    auto slash = name.find('/');
    return slash == std::string_view::npos ? std::string_view{} : name.substr(slash + 1);
}

std::string outside(std::string_view name) {
    return fmt::format("invalid updater binary format: the entry `{}` lies outside the installed tree", name);
}

// libarchive answers null when it recorded no error text, and a string cannot be built from null.
std::string archive_text(archive* a) {
    const char* text = archive_error_string(a);
    return text ? text : "unknown archive error";
}

std::string second_top(std::string_view name) {
    return fmt::format("invalid updater binary format: the entry `{}` lies beside the package's top folder", name);
}

// Every entry lies in the package's one top folder, which the first entry
// names; a second folder or a file beside it would be merged into the tree.
std::expected<void, std::string> check_top(std::string_view name, bool is_folder, std::string& top) {
    auto parts = components(name);
    if (parts.empty()) return {}; // the archive's own "." entry
    if (top.empty()) top = parts.front();
    // A single component is acceptable only as the top folder itself; a plain file of that name
    // would have no path below it.
    if (parts.front() != top || (parts.size() == 1 && !is_folder)) return std::unexpected(second_top(name));
    return {};
}

// Checks one entry and points it into `target`; the error names the entry.
std::expected<bool, std::string> place_entry(archive_entry* entry, const std::string& target, std::string& top) {
    // A copy, because `rest` and the error messages still use the name while the entry's own path
    // is replaced.
    std::string name = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
    if (name.starts_with('/')) return std::unexpected(outside(name));
    std::string_view rest = below_top(name);
    // The rest is tested as well as the name: "app//etc/x" is relative as a whole, but below its
    // top folder it reads "/etc/x".
    if (!stays_inside(name) || !stays_inside(rest)) return std::unexpected(outside(name));
    auto type = archive_entry_filetype(entry);
    const char* hard = archive_entry_hardlink(entry);
    if (auto in_top = check_top(name, type == AE_IFDIR && !hard, top); !in_top) return std::unexpected(in_top.error());
    if (components(rest).empty()) return false; // the top folder itself
    // A hard link is handled ahead of the type tests, since what counts is the entry it names.
    // That name is a path within the archive, so it needs the same top folder and the same move
    // below `target` as the entry's own.
    if (hard) {
        std::string_view hard_rest = below_top(hard);
        if (std::string_view(hard).starts_with('/') || !stays_inside(hard) || components(hard_rest).empty() ||
            components(hard).front() != top)
            return std::unexpected(outside(name));
        archive_entry_set_hardlink(entry, (target + "/" + std::string(hard_rest)).c_str());
    } else if (type == AE_IFLNK) {
        // The text is written unchanged, as a symbolic link is read from its own folder and that
        // keeps its place within the tree.
        const char* link = archive_entry_symlink(entry);
        if (!link || !link_stays_inside(rest, link)) return std::unexpected(outside(name));
    } else if (type != AE_IFREG && type != AE_IFDIR) {
        return std::unexpected(fmt::format("invalid updater binary format: `{}` is not a file, folder or link", name));
    }
    archive_entry_set_pathname(entry, (target + "/" + std::string(rest)).c_str());
    return true;
}

// The kernel's own limit on links followed in one lookup.
constexpr int MAX_LINK_HOPS = 40;

// Whether the link at `name` (relative to `root`) leads inside the tree
// once every link of it is in place. Read as text alone, `a/b/x -> ../..`
// and `a/b/s -> x/../..` both stay inside, yet `s` ends two folders above:
// the path is followed one step at a time as the kernel does, each link met
// replaced by its text before a ".." is taken.
bool resolves_inside(const fs::path& root, std::string_view name) {
    auto here = components(name);
    if (here.empty()) return false;
    std::deque<std::string> steps;
    steps.emplace_back(here.back());
    here.pop_back();
    // The walk starts in the link's parent folder. `check_links` finds links without descending
    // through linked folders, so these leading parts are real folders.
    std::vector<std::string> at(here.begin(), here.end());
    for (int hops = 0; !steps.empty();) {
        std::string step = std::move(steps.front());
        steps.pop_front();
        if (step == "..") {
            // `at` is the position below the root, so a ".." with nothing left to pop would leave
            // the tree. For `s` above, `at` is a, b; its text and then that of `x` queue four ".."
            // steps, and the third one fails here.
            if (at.empty()) return false;
            at.pop_back();
            continue;
        }
        at.push_back(std::move(step));
        fs::path path = root;
        for (const auto& part : at) path /= part;
        std::error_code ec;
        // A path that does not exist is no link either, so a dangling link passes as long as its
        // steps stay inside.
        if (!fs::is_symlink(path, ec)) continue;
        auto text = fs::read_symlink(path, ec).string();
        // The hop limit ends loops such as two links naming each other.
        if (ec || ++hops > MAX_LINK_HOPS || text.empty() || text.starts_with('/')) return false;
        // The link's own name goes, since its text is read from the folder that holds it.
        at.pop_back();
        auto parts = components(text);
        steps.insert(steps.begin(), parts.begin(), parts.end());
    }
    return true;
}

// Every link of the unpacked tree, judged where it resolves.
std::expected<void, std::string> check_links(const std::string& target) {
    std::error_code ec;
    fs::path root(target);
    // The iterator does not follow links to folders by default, so the walk itself stays in the
    // tree.
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_symlink(ec)) continue;
        auto name = it->path().lexically_relative(root).string();
        if (!resolves_inside(root, name)) return std::unexpected(outside(name));
    }
    if (ec) return std::unexpected("failed to unpack the update: " + ec.message());
    return {};
}

} // namespace

bool stays_inside(std::string_view name) {
    if (name.starts_with('/')) return false;
    // Any ".." is refused, even in "a/../b", which would end inside.
    for (auto part : components(name))
        if (part == "..") return false;
    return true;
}

bool link_stays_inside(std::string_view name, std::string_view link) {
    if (link.empty() || link.starts_with('/')) return false;
    auto parts = components(name);
    if (!parts.empty()) parts.pop_back(); // the link's own name
    // Depth counts folders below the root. For "a/b/x" it starts at 2, so "../.." reaches the root
    // and passes, while "../../.." fails.
    std::size_t depth = parts.size();
    for (auto part : components(link)) {
        if (part != "..") {
            ++depth;
            continue;
        }
        if (depth == 0) return false;
        --depth;
    }
    return true;
}

std::expected<void, std::string> unpack_package(std::string_view archive_bytes, const std::string& target) {
    std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_memory(reader.get(), archive_bytes.data(), archive_bytes.size()) != ARCHIVE_OK)
        return std::unexpected("invalid updater binary format: " + archive_text(reader.get()));
    // libarchive also opens uncompressed input without being asked to, so a plain tar would get
    // this far.
    if (archive_filter_code(reader.get(), 0) != ARCHIVE_FILTER_GZIP)
        return std::unexpected(std::string("invalid updater binary format: the package is not gzip-compressed"));
    std::unique_ptr<archive, WriterDeleter> writer(archive_write_disk_new());
    // The two secure options make the writer itself refuse ".." in paths and writing through a
    // symbolic link that an earlier entry created.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                     ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS);
    bool any = false;
    std::string top;
    for (;;) {
        archive_entry* entry = nullptr;
        int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        // Codes below ARCHIVE_WARN are failures; mere warnings let the unpack go on.
        if (status < ARCHIVE_WARN)
            return std::unexpected("invalid updater binary format: " + archive_text(reader.get()));
        auto placed = place_entry(entry, target, top);
        if (!placed) return std::unexpected(placed.error());
        if (!*placed) continue;
        if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN)
            return std::unexpected("failed to unpack the update: " + archive_text(writer.get()));
        for (;;) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            int r = archive_read_data_block(reader.get(), &block, &size, &offset);
            if (r == ARCHIVE_EOF) break;
            if (r < ARCHIVE_WARN)
                return std::unexpected("invalid updater binary format: " + archive_text(reader.get()));
            // The offset is passed on so that holes in sparse files stay in place.
            if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN)
                return std::unexpected("failed to unpack the update: " + archive_text(writer.get()));
        }
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN)
            return std::unexpected("failed to unpack the update: " + archive_text(writer.get()));
        any = true;
    }
    // Closing applies the folder permissions and times that were held back during the unpack, so
    // it can still fail and must come before the tree is judged.
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        return std::unexpected("failed to unpack the update: " + archive_text(writer.get()));
    // An archive with nothing but its top folder counts as empty too.
    if (!any) return std::unexpected(std::string("invalid updater binary format: the package is empty"));
    return check_links(target);
}

} // namespace quillmoor::updater
