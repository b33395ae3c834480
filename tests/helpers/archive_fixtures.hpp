#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "archives/archive_format.hpp"
#include "helpers/temp_dir.hpp"

namespace quillmoor::testing {

// One member of a generated archive.
struct FixtureMember {
    enum class Type { File, Folder, Symlink, Hardlink, Device };
    std::string path;
    std::string data{};
    Type type = Type::File;
    std::string link{};                 // symbolic or hard link target
    std::int64_t mtime = 1'600'000'000; // 2020-09-13; 0 writes no time at all
    unsigned mode = 0644;
};

// Writes an archive of the given kind with libarchive's writers; a non-empty
// passphrase encrypts every zip entry.
void write_archive(const std::filesystem::path& out, archives::ArchiveFormat format,
                   const std::vector<FixtureMember>& members, const std::string& passphrase = {});

// Runs a python3 script (for names and shapes our writers will not produce).
void run_python(const std::string& script);

// Runs a shell command and fails the test when it does not succeed.
void run_command(const std::string& command);

// The whole content of a file.
std::string read_file(const std::filesystem::path& file);

// Every path below `root`, relative, sorted, folders ending in "/".
std::vector<std::string> tree_of(const std::filesystem::path& root);

// A temporary folder that also serves as TMPDIR for the test, so the private
// temporary folder (and the extraction store in it) belongs to this test alone.
class PrivateTemp {
public:
    PrivateTemp();
    ~PrivateTemp();
    const TempDir& dir() const { return m_dir; }

private:
    TempDir m_dir;
    std::string m_saved;
    bool m_had_saved = false;
};

} // namespace quillmoor::testing
