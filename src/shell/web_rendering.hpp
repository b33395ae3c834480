#pragma once

namespace quillmoor::shell {

// Chooses how the web view paints where OpenGL is Mesa's software
// rasteriser; before the web context is made and before other threads read
// the environment, which the web process inherits.
void choose_web_rendering();

} // namespace quillmoor::shell
