#pragma once

#include <string>

namespace vistrel {

// Writes `png` to `output_path` through a temporary file in the same folder
// renamed into place, so no reader ever sees half a PNG. Empty on success,
// else the message line ("write failed: …").
std::string write_png(const std::string& output_path, const std::string& png);

// Removes the temporary file of a write still under way (when the run is
// given up on); safe to call from another thread.
void abandon_partial_output();

} // namespace vistrel
