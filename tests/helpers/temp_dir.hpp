#pragma once

#include <filesystem>

namespace quillmoor::testing {

// A fresh folder below the system temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    // A fresh folder below `base` instead (for trees on another file system).
    explicit TempDir(const std::filesystem::path& base);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::filesystem::path& rel) const { return m_path / rel; }

private:
    std::filesystem::path m_path;
};

} // namespace quillmoor::testing
