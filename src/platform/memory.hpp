#pragma once

namespace quillmoor::platform {

// Hands the allocator's free memory back to the system. After a large
// message is read and answered its many small blocks lie free in the arenas
// of whichever threads touched it, where the allocator would otherwise keep
// them for good.
void release_free_memory();

} // namespace quillmoor::platform
