/*
 * Keeps a file that lists the folders where this run made partial copies, and counts the copies
 * now open. Each PartialCopyHold raises the count for its lifetime, and the mark is removed only
 * when the count is zero. One mutex guards the path, the count and the folder set. Ask
 * partial_copy_mark_left() before the first hold, because a hold may write the mark itself.
 */
#include "operations/local/partial_copy_mark.hpp"

#include <mutex>
#include <set>

#include "platform/file_io.hpp"
#include "platform/sys_files.hpp"

namespace quillmoor::operations::local {

namespace {

constexpr const char* MARK_NAME = "partial-copies-unfinished";

struct MarkState {
    std::mutex mutex;
    std::filesystem::path path;
    int open_copies = 0;
    std::set<std::string> folders; // those added to the mark by this run
};

// Folder paths never hold a NUL, so it ends each one.
constexpr char FOLDER_END = '\0';
constexpr std::uint64_t MOST_MARK_BYTES = 16 * 1024 * 1024;

MarkState& state() {
    static MarkState s;
    return s;
}

} // namespace

PartialCopyHold::PartialCopyHold(const std::string& folder) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // Counted even when no mark is kept, because the destructor lowers the count in every case.
    ++s.open_copies;
    if (s.path.empty() || s.folders.contains(folder)) return;
    // A mark that cannot be written only costs the next start its look for leftovers.
    std::string line = folder;
    line.push_back(FOLDER_END);
    // Remembered only after a successful write, so the next hold in this folder tries a failed one
    // again.
    if (platform::file_io::append_to_file(s.path.string(), line)) s.folders.insert(folder);
}

PartialCopyHold::~PartialCopyHold() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    --s.open_copies;
}

void set_partial_copy_mark_folder(std::filesystem::path folder) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.path = folder.empty() ? std::filesystem::path() : folder / MARK_NAME;
    // The set describes the file at the old path; the folders must be added again to the new one.
    s.folders.clear();
}

bool partial_copy_mark_left() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return !s.path.empty() && platform::sys::entry_exists(s.path.string());
}

void clear_partial_copy_mark_if_idle() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (s.path.empty() || s.open_copies > 0) return;
    (void)platform::sys::remove_file(s.path.string());
    // With the mark gone, a later hold must write its folder again.
    s.folders.clear();
}

std::vector<std::string> partial_copy_mark_folders() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (s.path.empty()) return {};
    auto fd = platform::file_io::open_for_reading(s.path.string());
    if (!fd) return {};
    auto text = platform::file_io::read_up_to(fd->get(), MOST_MARK_BYTES);
    if (!text) return {};
    std::vector<std::string> folders;
    std::size_t start = 0;
    for (auto end = text->find(FOLDER_END); end != std::string::npos; end = text->find(FOLDER_END, start)) {
        // Empty names are skipped, and text after the last NUL is dropped, as an append cut short
        // could leave half a path there.
        if (end > start) folders.push_back(text->substr(start, end - start));
        start = end + 1;
    }
    return folders;
}

} // namespace quillmoor::operations::local
