#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "previews/sheets/grid.hpp"

namespace quillmoor::previews::sheets {

// 50 MiB for the streaming preview of xlsx and xlsm; 10 MiB for the full parse
// of every other format and the fallback.
inline constexpr std::uint64_t STREAMING_SIZE_LIMIT = 52'428'800;
inline constexpr std::uint64_t FULL_PARSE_SIZE_LIMIT = 10'485'760;

// The first sheet of a workbook as a grid: streamed for .xlsx and .xlsm
// (falling back to the full parse when that fails on a file of at most
// 10 MiB), parsed whole for every other format. Blocks.
std::expected<SpreadsheetPreviewResponse, std::string>
spreadsheet_preview_blocking(const std::string& path, std::optional<std::uint64_t> max_rows,
                             std::optional<std::uint64_t> max_cols);

// The two ways on their own.
std::expected<SpreadsheetPreviewResponse, std::string> streaming_preview(const std::string& path, GridLimits limits);
std::expected<SpreadsheetPreviewResponse, std::string> full_parse_preview(const std::string& path, GridLimits limits);

} // namespace quillmoor::previews::sheets
