#include "operations/local/partial_copy_mark.hpp"

#include <mutex>

#include "platform/file_io.hpp"
#include "platform/sys_files.hpp"

namespace quillmoor::operations::local {

namespace {

constexpr const char* MARK_NAME = "partial-copies-unfinished";

struct MarkState {
    std::mutex mutex;
    std::filesystem::path path;
    int open_copies = 0;
    bool written = false;
};

MarkState& state() {
    static MarkState s;
    return s;
}

} // namespace

PartialCopyHold::PartialCopyHold() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    ++s.open_copies;
    if (s.written || s.path.empty()) return;
    // A mark that cannot be written only costs the next start its look for leftovers.
    s.written = platform::file_io::write_file_atomically(s.path.string(), "").has_value();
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
    s.written = false;
}

} // namespace quillmoor::operations::local
