#pragma once

#include <cstdint>
#include <string>

namespace quillmoor::bench {

// Large inputs for the preview benchmarks, made once below the private temp
// folder and kept there between runs (they take a while to write).

// An .xlsx workbook of about `target_bytes` whose first sheet holds rows of
// numbers, dates and shared strings.
std::string large_xlsx(std::uint64_t target_bytes);
// A `width` × `height` JPEG photograph-like image.
std::string large_jpeg(int width, int height);
// A PDF of `pages` pages of vector drawing and text.
std::string long_pdf(int pages);

} // namespace quillmoor::bench
