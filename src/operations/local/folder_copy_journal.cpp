/*
 * Keeps one small file per running folder copy, holding its source and target paths, and later
 * reads back those whose process is gone. A FolderCopyRecord writes the file when constructed and
 * finished() deletes it; a record destroyed without finished() leaves its file on disk.
 * take_unfinished_folder_copies() reads the pid from each file name, then collects and deletes the
 * records of dead processes. The journal folder must be set first: while it is empty, nothing is
 * written or read.
 */
#include "operations/local/folder_copy_journal.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <mutex>

#include <fmt/format.h>

#include "operations/local/paths.hpp"
#include "platform/file_io.hpp"
#include "platform/sys.hpp"
#include "platform/sys_files.hpp"
#include "platform/sys_process.hpp"

namespace quillmoor::operations::local {

namespace sys = platform::sys;
namespace file_io = platform::file_io;

namespace {

constexpr const char* JOURNAL_FOLDER = "unfinished-folder-copies";
constexpr std::string_view RECORD_PREFIX = "copy-";
// Paths never hold a NUL, so it ends each one.
constexpr char PATH_END = '\0';
constexpr std::uint64_t MOST_RECORD_BYTES = 64 * 1024;

struct JournalState {
    std::mutex mutex;
    std::filesystem::path folder;
};

JournalState& journal_state() {
    static JournalState s;
    return s;
}

std::atomic<unsigned> record_counter{0};

std::filesystem::path journal_folder() {
    auto& s = journal_state();
    std::lock_guard lock(s.mutex);
    return s.folder;
}

// "copy-{pid}-{n}": the pid of the copying process, or none for another name.
std::optional<std::uint32_t> record_owner(std::string_view name) {
    if (!name.starts_with(RECORD_PREFIX)) return std::nullopt;
    name.remove_prefix(RECORD_PREFIX.size());
    std::uint32_t pid = 0;
    auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
    // The pid must be followed by '-': "copy-12-0" gives 12, while "copy-12", "copy-x-0" and a
    // number too large for 32 bits give none. What follows the dash is not looked at.
    if (ec != std::errc() || end == name.data() || end == name.data() + name.size() || *end != '-') return std::nullopt;
    return pid;
}

std::optional<UnfinishedFolderCopy> read_record(const std::string& path) {
    auto fd = file_io::open_for_reading(path);
    if (!fd) return std::nullopt;
    auto text = file_io::read_up_to(fd->get(), MOST_RECORD_BYTES);
    if (!text) return std::nullopt;
    auto first = text->find(PATH_END);
    if (first == std::string::npos) return std::nullopt;
    auto second = text->find(PATH_END, first + 1);
    // Both NULs must be there, so text that stops before the end of the second path gives no copy
    // instead of a shortened path.
    if (second == std::string::npos) return std::nullopt;
    return UnfinishedFolderCopy{text->substr(0, first), text->substr(first + 1, second - first - 1)};
}

} // namespace

void set_folder_copy_journal_folder(std::filesystem::path folder) {
    auto& s = journal_state();
    std::lock_guard lock(s.mutex);
    s.folder = folder.empty() ? std::filesystem::path() : folder / JOURNAL_FOLDER;
}

FolderCopyRecord::FolderCopyRecord(const std::string& from, const std::string& to) {
    auto folder = journal_folder();
    if (folder.empty()) return;
    // A record that cannot be written only costs the next start its word about this copy.
    if (!sys::make_directories(folder.string())) return;
    // The pid keeps processes apart and the counter keeps the copies of one process apart: process
    // 812 writes "copy-812-0", then "copy-812-1".
    auto path = (folder / fmt::format("{}{}-{}", RECORD_PREFIX, sys::current_pid(), record_counter++)).string();
    std::string text = from;
    text.push_back(PATH_END);
    text += to;
    text.push_back(PATH_END);
    // The path is kept only after a successful write, so finished() does nothing for a record that
    // never reached the disk.
    if (file_io::write_file_atomically(path, text)) m_path = std::move(path);
}

void FolderCopyRecord::finished() {
    if (m_path.empty()) return;
    (void)sys::remove_file(m_path);
    m_path.clear();
}

std::vector<UnfinishedFolderCopy> take_unfinished_folder_copies() {
    auto folder = journal_folder();
    if (folder.empty()) return {};
    auto dir = sys::open_directory(folder.string(), sys::Follow::NoLinks);
    if (!dir) return {};
    struct Left {
        std::int64_t changed;
        std::string path;
    };
    std::vector<Left> left;
    sys::DirectoryReader reader(dir->get());
    for (;;) {
        auto entry = reader.next();
        if (!entry || !*entry) break;
        std::string name((*entry)->name);
        auto owner = record_owner(name);
        // Records of this process or of another live one may belong to copies still running. A pid
        // that a new process has taken over also keeps its record here until a later call.
        if (!owner || *owner == sys::current_pid() || sys::process_exists(*owner)) continue;
        auto st = sys::stat_at(dir->get(), name.c_str(), sys::Follow::NoLinks);
        if (!st || !S_ISREG(st->st_mode)) continue;
        // Seconds and nanoseconds become one number, so records of the same second still sort by
        // age: 5 s and 20 ns give 5000000020.
        left.push_back({static_cast<std::int64_t>(st->st_mtim.tv_sec) * 1'000'000'000 + st->st_mtim.tv_nsec,
                        join(folder.string(), name)});
    }
    std::ranges::sort(left, {}, &Left::changed);
    std::vector<UnfinishedFolderCopy> copies;
    for (const auto& record : left) {
        // Read before the removal below, which destroys the text. A record that cannot be parsed
        // is still removed, but gives no entry.
        auto copy = read_record(record.path);
        // Told once: a record that cannot be removed is not told again and again.
        if (!sys::remove_file(record.path)) continue;
        if (copy) copies.push_back(std::move(*copy));
    }
    return copies;
}

} // namespace quillmoor::operations::local
