#pragma once

// A temporary folder of the process's own, made TMPDIR for everything the
// process and its children create, and removed with all inside when the
// object goes. Define one with init_priority(101): made before any other
// static object, it is removed after them all, catalogues and peers included.

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace quillmoor::testing {

class ProcessTempDir {
public:
    explicit ProcessTempDir(const char* prefix) {
        std::error_code ignored;
        std::filesystem::path base = std::filesystem::temp_directory_path(ignored);
        if (base.empty()) base = "/tmp";
        std::string pattern = (base / (std::string(prefix) + "XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) return;
        m_path = pattern;
        // Children that run as an ordinary user reach their folders through
        // this one: they may pass, never list it.
        ::chmod(m_path.c_str(), 0711);
        ::setenv("TMPDIR", m_path.c_str(), 1);
    }
    ~ProcessTempDir() {
        if (m_path.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ProcessTempDir(const ProcessTempDir&) = delete;
    ProcessTempDir& operator=(const ProcessTempDir&) = delete;

private:
    std::filesystem::path m_path;
};

} // namespace quillmoor::testing
