#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "previews/sheets/full_window.hpp"

namespace quillmoor::previews::sheets {

// A workbook opened whole by the full parse, in any of its formats.
class SheetSource {
public:
    virtual ~SheetSource() = default;
    virtual std::vector<std::string> sheet_names() const = 0;
    // Feeds every non-empty cell of the named sheet into `window`.
    virtual std::expected<void, std::string> read_sheet(const std::string& name, FullWindow& window) = 0;
};

using SheetSourcePtr = std::unique_ptr<SheetSource>;

// The readers of each format; each fails with its own text when the file is not of its kind.
std::expected<SheetSourcePtr, std::string> open_xlsx_source(const std::string& path);
std::expected<SheetSourcePtr, std::string> open_xlsb_source(const std::string& path);
std::expected<SheetSourcePtr, std::string> open_ods_source(const std::string& path);
std::expected<SheetSourcePtr, std::string> open_xls_source(const std::string& path);

// The reader the extension names exactly ("xls", "xla", "xlsx", "xlsm",
// "xlam", "xlsb", "ods"); for any other name each reader in turn (BIFF, xlsx,
// XLSB, OpenDocument), the first that opens the file winning.
std::expected<SheetSourcePtr, std::string> open_with_detection(const std::string& path);

} // namespace quillmoor::previews::sheets
