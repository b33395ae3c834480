#pragma once

// What the fuzz targets share: a private folder per process for the files
// they write, and the one way a broken property ends a run.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace quillmoor::fuzzing {

// Ends the run, so the engine keeps the input (and ctest fails).
inline void require(bool condition) {
    if (!condition) std::abort();
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

inline void remove_process_folder();

// A folder of this process below the system's temporary folder, made once,
// which also serves as TMPDIR so the program's private temporary folder
// (and the extraction store in it) lands inside it; removed at exit.
inline const std::filesystem::path& process_folder() {
    static const std::filesystem::path folder = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/qm-fuzz-XXXXXX";
        require(::mkdtemp(pattern.data()) != nullptr);
        ::setenv("TMPDIR", pattern.c_str(), 1);
        return std::filesystem::path(pattern);
    }();
    // Registered once the folder stands, so it is removed before it is destroyed.
    [[maybe_unused]] static const bool removed_at_exit = std::atexit(remove_process_folder) == 0;
    return folder;
}

inline void remove_process_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(process_folder(), ignored);
}

// A fresh, empty folder for one input, removed when it goes.
class CaseFolder {
public:
    CaseFolder() : m_path(process_folder() / "case") {
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ~CaseFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    CaseFolder(const CaseFolder&) = delete;
    CaseFolder& operator=(const CaseFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(std::string_view name) const { return m_path / name; }

    // Writes `bytes` to `name` inside the folder and answers its path.
    std::string write(std::string_view name, std::string_view bytes) const {
        auto file = m_path / name;
        std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return file.string();
    }

private:
    std::filesystem::path m_path;
};

// The input without its first byte, which picks a variant (a file kind, a
// rule); the variant itself.
struct Variant {
    unsigned choice = 0;
    std::string_view rest;
};
inline Variant split_variant(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return {};
    return {data[0], as_text(data + 1, size - 1)};
}

} // namespace quillmoor::fuzzing
