#pragma once

namespace quillmoor {

// Starts the desktop application and returns the process status when it ends.
int run(int argc, char** argv);

} // namespace quillmoor
