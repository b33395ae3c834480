#pragma once

#include <filesystem>

// What the machine's OpenGL can be, asked without starting a GL driver.
namespace quillmoor::platform::graphics {

// True when OpenGL here can only be Mesa's software rasteriser: the user asks
// for it (LIBGL_ALWAYS_SOFTWARE), or the machine has no GPU render node, as on
// a virtual machine without 3D, a remote desktop or Xvfb on a server.
bool gl_is_software_only();

// The rule of `gl_is_software_only` over a value of LIBGL_ALWAYS_SOFTWARE
// (null when unset) and the folder of the DRM device nodes.
bool gl_is_software_only(const char* always_software, const std::filesystem::path& dri_folder);

} // namespace quillmoor::platform::graphics
