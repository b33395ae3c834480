// The entry of every test executable. ctest runs each test as a process of
// its own, many at once: each gets a temporary folder of its own as TMPDIR,
// so no test sees the files (the program's private temporary folder among
// them) that another process of the same run writes at the same moment.

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

namespace {

class ProcessTempDir {
public:
    ProcessTempDir() {
        std::error_code ignored;
        std::filesystem::path base = std::filesystem::temp_directory_path(ignored);
        if (base.empty()) base = "/tmp";
        std::string pattern = (base / "qmrun-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) return;
        m_path = pattern;
        // Tests that run as an ordinary user in a child reach their folders
        // through this one: they may pass, never list it.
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

// Made before any other static object of the process, and so removed after them all.
ProcessTempDir process_temp __attribute__((init_priority(101)));

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
