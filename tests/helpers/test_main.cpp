// The entry of every test executable. ctest runs each test as a process of
// its own, many at once: each gets a temporary folder of its own as TMPDIR,
// so no test sees the files (the program's private temporary folder among
// them) that another process of the same run writes at the same moment.

#include <gtest/gtest.h>

#include "helpers/process_temp_dir.hpp"

namespace {

// Made before any other static object of the process, and so removed after them all.
quillmoor::testing::ProcessTempDir process_temp __attribute__((init_priority(101))){"qmrun-"};

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
