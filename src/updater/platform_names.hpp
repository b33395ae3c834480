#pragma once

// How this build names itself to the update service.
namespace quillmoor::updater {

inline constexpr const char* TARGET = "linux";
#if defined(__aarch64__)
inline constexpr const char* ARCH = "aarch64";
#else
inline constexpr const char* ARCH = "x86_64";
#endif
// The package form: a gzip-compressed tar archive of the installed tree.
inline constexpr const char* BUNDLE_TYPE = "tar.gz";

} // namespace quillmoor::updater
