/*
 * Reads a test's prepared chooser answer from a file and deletes that file.
 */
#include "shell/scripted_chooser.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace quillmoor::shell {

namespace {

// Treats an empty variable as unset; QUILLMOOR_E2E below is checked for presence only, so empty
// counts there.
const char* set_variable(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

} // namespace

std::optional<nlohmann::ordered_json> scripted_chooser_answer(bool multiple) {
    const char* script = set_variable("QUILLMOOR_E2E_PICKER");
    if (!std::getenv("QUILLMOOR_E2E") || !script) return std::nullopt;
    std::ifstream in(script);
    if (!in) return std::nullopt;
    nlohmann::ordered_json paths = nlohmann::ordered_json::array();
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) paths.push_back(line);
    in.close();
    std::error_code ignored;
    std::filesystem::remove(script, ignored);
    if (multiple) return paths;
    // A single choice takes the first line: "/a" then "/b" gives "/a", and no lines give null.
    return paths.empty() ? nlohmann::ordered_json(nullptr) : paths.front();
}

} // namespace quillmoor::shell
