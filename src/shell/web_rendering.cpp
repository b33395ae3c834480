#include "shell/web_rendering.hpp"

#include <cstdlib>

#include "platform/graphics.hpp"
#include "support/log.hpp"

namespace quillmoor::shell {

namespace {

auto logger() { return support::log::get("quillmoor_lib::shell::window"); }

constexpr const char* CPU_RENDERING = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

} // namespace

// WebKit's GPU painting threads (SkiaGPUWorker) crash inside Mesa's software
// rasteriser under load. Skia painting on the CPU spares them and is as fast
// there, since the "GPU" is the CPU anyway; compositing stays as it was, so
// snapshots and scrolling work as everywhere else. A value the user set wins.
void choose_web_rendering() {
    if (std::getenv(CPU_RENDERING) || !platform::graphics::gl_is_software_only()) return;
    setenv(CPU_RENDERING, "1", 0);
    logger()->info("OpenGL here is software only: the page is painted on the CPU");
}

} // namespace quillmoor::shell
