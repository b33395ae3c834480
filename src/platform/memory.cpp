/*
 * Has glibc trim its heaps, asking for no extra padding.
 */
#include "platform/memory.hpp"

#include <malloc.h>

namespace quillmoor::platform {

void release_free_memory() { malloc_trim(0); }

} // namespace quillmoor::platform
