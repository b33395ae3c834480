// Every temporary catalogue and tree of a benchmark run lives in one folder of
// the run's own, removed when the run ends. The folders' own statics cannot
// register their removal: a handler registered while such a static is being
// made runs after it is destroyed, and the run then leaves its catalogues behind.

#include "helpers/process_temp_dir.hpp"

namespace {

// Made before any other static object of the process, and so removed after them all.
quillmoor::testing::ProcessTempDir process_temp __attribute__((init_priority(101))){"qmbench-"};

} // namespace
