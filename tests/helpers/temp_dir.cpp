/*
 * Makes a uniquely named folder with mkdtemp and deletes the tree in the destructor.
 */
#include "helpers/temp_dir.hpp"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace quillmoor::testing {

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path()) {}

TempDir::TempDir(const std::filesystem::path& base) {
    // mkdtemp writes the chosen name over the six X's, so it needs a writable buffer.
    std::string pattern = (base / "qmtest-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error code overload reports a failed removal without throwing, as a destructor must not
    // throw.
    std::filesystem::remove_all(m_path, ec);
}

} // namespace quillmoor::testing
