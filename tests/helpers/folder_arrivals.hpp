#pragma once

// The names that appeared in one folder (made there or renamed into it)
// while a test ran, in order, read from inotify: where a writer stages its
// bytes shows here even when nothing of it is left afterwards.

#include <filesystem>
#include <string>
#include <vector>

namespace quillmoor::testing {

class FolderArrivals {
public:
    explicit FolderArrivals(const std::filesystem::path& folder);
    ~FolderArrivals();
    FolderArrivals(const FolderArrivals&) = delete;
    FolderArrivals& operator=(const FolderArrivals&) = delete;

    // "made NAME" and "renamed NAME" for each arrival since the last call.
    std::vector<std::string> take();

private:
    int m_fd = -1;
};

// The names in `folder`, sorted.
std::vector<std::string> names_in(const std::filesystem::path& folder);

} // namespace quillmoor::testing
