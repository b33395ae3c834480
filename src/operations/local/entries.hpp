#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <sys/stat.h>

namespace quillmoor::operations::local {

// Whether two paths name the same file-system entry: equal components, else
// the same device and inode once links are followed (so on a volume that
// ignores case, a.txt and A.txt are the same entry). A path that cannot be
// read is no entry.
bool is_same_entry(const std::string& a, const std::string& b);

// Metadata following links, or nothing when it cannot be read.
std::optional<struct stat> status_of(const std::string& path);

// Size and whole modification seconds following links; 0 and 0 when unreadable.
struct SizeAndTime {
    std::uint64_t size = 0;
    std::int64_t modified = 0;
};
SizeAndTime size_and_time(const std::string& path);

} // namespace quillmoor::operations::local
