#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "helpers/temp_dir.hpp"
#include "shell/scripted_chooser.hpp"

using quillmoor::shell::scripted_chooser_answer;
namespace fs = std::filesystem;

namespace {

// Sets a variable for one scope and unsets it at the end, without restoring an earlier value.
struct Env {
    Env(const char* name, const char* value) : name(name) { ::setenv(name, value, 1); }
    ~Env() { ::unsetenv(name); }
    // Only the pointer is kept, so the name must outlive the object; string literals do.
    const char* name;
};

} // namespace

// A test scripts one answer at a time; without test mode the script is ignored.
TEST(ScriptedChooser, AnswersOnceAndOnlyInTestMode) {
    quillmoor::testing::TempDir tmp;
    const fs::path script = tmp / "picker";
    Env picker("QUILLMOOR_E2E_PICKER", script.c_str());
    std::ofstream(script) << "/data/Projects\n";
    EXPECT_FALSE(scripted_chooser_answer(false)) << "a normal run shows the real chooser";
    EXPECT_TRUE(fs::exists(script));

    Env e2e("QUILLMOOR_E2E", "1");
    EXPECT_EQ(scripted_chooser_answer(false), nlohmann::ordered_json("/data/Projects"));
    EXPECT_FALSE(fs::exists(script));
    EXPECT_FALSE(scripted_chooser_answer(false)) << "each answer is used once";

    std::ofstream(script) << "";
    EXPECT_EQ(scripted_chooser_answer(false), nlohmann::ordered_json(nullptr)) << "an empty script is a cancel";
    std::ofstream(script) << "/a\n/b c\n";
    // With true the answer is an array with one element per line, and spaces inside a line are
    // kept.
    EXPECT_EQ(scripted_chooser_answer(true), nlohmann::ordered_json::array({"/a", "/b c"}));
}
