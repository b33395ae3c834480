/*
 * Checks new file names and carries out renames on the local disk without replacing what is
 * already there. rename_on_disk picks between a direct rename and, for a change of letter case
 * only, two steps through a hidden name derived from the file id. resume_rename_on_disk works out
 * from which of the old, new and hidden names exist how far an earlier attempt got, and finishes
 * it.
 */
#include "operations/batch_rename/names.hpp"

#include <fmt/format.h>

#include "operations/local/entries.hpp"
#include "operations/local/filename.hpp"
#include "operations/local/folders.hpp"
#include "platform/sys_files.hpp"
#include "support/utf8.hpp"

namespace quillmoor::operations::batch_rename {

namespace sys = platform::sys;

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string already_exists(const std::string& new_name) {
    return fmt::format("A file named '{}' already exists", new_name);
}

// Goes by way of a hidden name because, on a volume that ignores case, the new name already finds
// the file itself and NoReplace could refuse it. With id 42, "/a/Foo.txt" moves to
// "/a/.quillmoor-rename-42" and then to "/a/foo.txt".
std::expected<std::string, std::string> rename_case_only(std::int64_t file_id, const std::string& old_path,
                                                         const std::string& new_path) {
    std::string temp = with_last_component(old_path, case_rename_temp_name(file_id));
    auto first = sys::rename_entry(old_path, temp, sys::RenameMode::NoReplace);
    if (!first) return std::unexpected(fmt::format("Rename failed (step 1): {}", first.error().message));
    auto second = sys::rename_entry(temp, new_path, sys::RenameMode::NoReplace);
    // Tries to put the old name back but reports the error of step 2 either way. If that fails
    // too, the file stays at the hidden name, where resume_rename_on_disk looks for it.
    if (!second) {
        (void)sys::rename_entry(temp, old_path, sys::RenameMode::NoReplace);
        return std::unexpected(fmt::format("Rename failed (step 2): {}", second.error().message));
    }
    return new_path;
}

} // namespace

std::optional<std::string> first_invalid_name(std::span<const RenameInstruction> renames) {
    for (const auto& rename : renames) {
        auto valid = local::validate_filename(rename.new_name);
        if (!valid) return fmt::format("Invalid name '{}': {}", rename.new_name, valid.error());
    }
    return std::nullopt;
}

// Letters past ASCII are compared byte by byte, so "É" and "é" count as different names, while
// "Photo.JPG" and "photo.jpg" differ by case only.
bool is_case_only_change(std::string_view old_name, std::string_view new_name) {
    if (old_name.size() != new_name.size() || old_name == new_name) return false;
    for (std::size_t i = 0; i < old_name.size(); ++i)
        if (ascii_lower(old_name[i]) != ascii_lower(new_name[i])) return false;
    return true;
}

std::optional<std::string> extension_value(std::string_view name) {
    auto dot = name.rfind('.');
    // ".profile" has no extension, "a.tar.GZ" gives "gz", and "note." gives an empty value rather
    // than none.
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return support::utf8::to_lower_utf8(std::string(name.substr(dot + 1)));
}

std::string with_last_component(std::string_view path, std::string_view name) {
    // The slash is kept, so the result stays in the same folder; a path without one becomes just
    // `name`.
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return std::string(name);
    return std::string(path.substr(0, slash + 1)) + std::string(name);
}

// Depends on the id alone, so a later run can work out the same name. Changing the format would
// leave half-done renames from before the change unfound.
std::string case_rename_temp_name(std::int64_t file_id) { return fmt::format(".quillmoor-rename-{}", file_id); }

// A case-only change on a volume that ignores case finds the file itself at
// the new name; anything else there is another file and is never replaced.
std::expected<std::string, std::string> rename_on_disk(std::int64_t file_id, const std::string& old_path,
                                                       const std::string& old_name, const std::string& new_name) {
    if (!local::status_of(old_path)) return std::unexpected(fmt::format("File not found: {}", old_path));
    std::string new_path = with_last_component(old_path, new_name);
    bool taken = sys::entry_exists(new_path);
    if (is_case_only_change(old_name, new_name)) {
        if (taken && !local::is_same_entry(old_path, new_path)) return std::unexpected(already_exists(new_name));
        return rename_case_only(file_id, old_path, new_path);
    }
    // An unchanged name ends here as well, since the file itself is found at the new path.
    if (taken) return std::unexpected(already_exists(new_name));
    // NoReplace still matters after the check above: another file may appear at the new name in
    // between.
    auto renamed = local::rename_file(old_path, new_name, sys::RenameMode::NoReplace);
    if (!renamed) return std::unexpected(fmt::format("Rename failed: {}", renamed.error()));
    return *renamed;
}

std::expected<std::string, std::string> resume_rename_on_disk(std::int64_t file_id, const std::string& old_path,
                                                              const std::string& old_name,
                                                              const std::string& new_name) {
    // Where case is ignored, a finished case-only rename also lands here, because the old name
    // still finds the file; it is then simply carried out again.
    if (sys::entry_exists(old_path)) return rename_on_disk(file_id, old_path, old_name, new_name);
    std::string new_path = with_last_component(old_path, new_name);
    // With the old name gone, an entry at the new name is taken as the finished rename.
    if (sys::entry_exists(new_path)) return new_path;
    std::string temp = with_last_component(old_path, case_rename_temp_name(file_id));
    if (!sys::entry_exists(temp)) return std::unexpected(fmt::format("File not found: {}", old_path));
    // Only the second step is left to do. On failure the file stays at the hidden name, so the
    // call can be repeated.
    auto moved = sys::rename_entry(temp, new_path, sys::RenameMode::NoReplace);
    if (!moved) return std::unexpected(fmt::format("Rename failed (step 2): {}", moved.error().message));
    return new_path;
}

} // namespace quillmoor::operations::batch_rename
