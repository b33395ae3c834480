#include "platform/trash.hpp"

#include <optional>
#include <vector>

#include <fmt/format.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_io.hpp"
#include "platform/sys_files.hpp"

namespace quillmoor::platform::trash {

namespace {

// Where GIO put a trashed item: the item under files/ and its info file.
struct TrashedItem {
    std::string item;
    std::string info;
};

support::Result<void> gio_trash(const std::string& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    gboolean moved = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (moved) return {};
    std::string message = error ? error->message : "unknown error";
    bool missing = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND);
    if (error) g_error_free(error);
    return std::unexpected(
        support::make_error(missing ? support::ErrorKind::NotFound : support::ErrorKind::Io, std::move(message)));
}

std::string parent_of(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_name(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The topmost folder above `path` still on its device: the volume's top,
// where the Trash of a volume other than the home one lives.
std::string volume_top(const std::string& path, dev_t device) {
    std::string top = parent_of(path);
    while (top != "/") {
        std::string up = parent_of(top);
        auto st = sys::file_status(up, sys::Follow::Links);
        if (!st || st->st_dev != device) break;
        top = up;
    }
    return top;
}

// The Trash folders GIO may have chosen for an item on `device`, in its order.
std::vector<std::string> trash_folders(const std::string& path, dev_t device) {
    std::string home = std::string(g_get_user_data_dir()) + "/Trash";
    auto home_status = sys::file_status(home, sys::Follow::Links);
    if (home_status && home_status->st_dev == device) return {home};
    std::string top = volume_top(path, device);
    if (top == "/") top.clear();
    auto uid = std::to_string(::getuid());
    return {top + "/.Trash/" + uid, top + "/.Trash-" + uid};
}

// GIO's names for the n-th item of one name: "a.txt", "a.2.txt", "a.3.txt".
std::string numbered_name(const std::string& name, int n) {
    if (n == 1) return name;
    auto dot = name.find('.');
    if (dot == std::string::npos || dot == 0) return fmt::format("{}.{}", name, n);
    return fmt::format("{}.{}{}", name.substr(0, dot), n, name.substr(dot));
}

// The trashed item that is the file itself (same device and inode), among
// the names GIO tries in turn.
std::optional<TrashedItem> find_trashed(const std::string& path, const struct stat& before) {
    constexpr int MOST_NAMES = 10000;
    for (const auto& folder : trash_folders(path, before.st_dev)) {
        for (int n = 1; n <= MOST_NAMES; ++n) {
            std::string name = numbered_name(base_name(path), n);
            std::string info = folder + "/info/" + name + ".trashinfo";
            if (!sys::entry_exists(info)) break;
            std::string item = folder + "/files/" + name;
            auto st = sys::file_status(item, sys::Follow::NoLinks);
            if (st && st->st_dev == before.st_dev && st->st_ino == before.st_ino) return TrashedItem{item, info};
        }
    }
    return std::nullopt;
}

// An info file no Trash can read (cut short on a full disk) leaves the item
// impossible to restore.
bool info_is_whole(const std::string& info) {
    auto fd = file_io::open_for_reading(info);
    if (!fd) return false;
    auto text = file_io::read_up_to(fd->get(), 64 * 1024);
    if (!text) return false;
    return text->starts_with("[Trash Info]\n") && text->contains("\nPath=") && text->contains("\nDeletionDate=") &&
           text->ends_with("\n");
}

support::Result<void> put_back(const std::string& path, const TrashedItem& trashed) {
    auto back = sys::rename_entry(trashed.item, path, sys::RenameMode::NoReplace);
    if (!back)
        return std::unexpected(support::make_error(
            support::ErrorKind::Io,
            fmt::format("the Trash could not record where it came from, and it could not be put back (it is now at "
                        "'{}'): {}",
                        trashed.item, back.error().message)));
    (void)sys::remove_file(trashed.info);
    return std::unexpected(
        support::make_error(support::ErrorKind::Io,
                            "the Trash could not record where it came from (is its disk full?); it was left in place"));
}

} // namespace

support::Result<void> move_to_trash(const std::string& path) {
    auto before = sys::file_status(path, sys::Follow::NoLinks);
    TRY(gio_trash(path));
    if (!before) return {};
    auto trashed = find_trashed(path, *before);
    if (!trashed || info_is_whole(trashed->info)) return {};
    return put_back(path, *trashed);
}

} // namespace quillmoor::platform::trash
