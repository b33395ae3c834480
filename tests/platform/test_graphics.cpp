/*
 * Checks how the choice between hardware and software OpenGL follows from two inputs, a setting
 * that may be null and a folder of device nodes. The test builds its folders in a temporary
 * directory and runs one table of cases over them, so the machine's own devices play no part.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "helpers/temp_dir.hpp"
#include "platform/graphics.hpp"

using quillmoor::platform::graphics::gl_is_software_only;
namespace fs = std::filesystem;

TEST(Graphics, GlIsSoftwareWithoutARenderNodeOrWhenAskedFor) {
    quillmoor::testing::TempDir tmp;
    const fs::path gpu = tmp / "gpu", cards_only = tmp / "cards", empty = tmp / "empty";
    fs::create_directories(gpu);
    fs::create_directories(cards_only);
    fs::create_directories(empty);
    // Plain empty files pose as device nodes, so only their names can tell the folders apart.
    for (const char* node : {"card0", "renderD128"}) std::ofstream(gpu / node);
    std::ofstream(cards_only / "card0");

    // An "on" value beats the folder, so "1" with a render node gives true; null, empty, "0" and
    // "no" leave the render node to decide.
    const struct {
        const char* always_software;
        fs::path dri;
        bool software;
        const char* what;
    } cases[] = {
        {nullptr, gpu, false, "a render node"},
        {"0", gpu, false, "a render node, software switched off"},
        {"no", gpu, false, "a render node, software switched off in words"},
        {"", gpu, false, "a render node, the variable empty"},
        {"1", gpu, true, "software asked for"},
        {"TRUE", gpu, true, "software asked for in capitals"},
        {"yes", gpu, true, "software asked for in words"},
        {nullptr, cards_only, true, "a card node without a render node"},
        {nullptr, empty, true, "no device nodes"},
        {nullptr, tmp / "missing", true, "no device folder"},
    };
    for (const auto& c : cases) EXPECT_EQ(gl_is_software_only(c.always_software, c.dri), c.software) << c.what;
}
