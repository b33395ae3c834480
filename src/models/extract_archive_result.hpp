#pragma once

// The outcome of unpacking a whole archive beside itself, tagged by "type".
// Its keys stay snake_case on the wire.

#include <cstdint>
#include <string>
#include <variant>

#include "support/json.hpp"

namespace quillmoor::models {

struct ExtractArchiveResult {
    // Unpacked: the files this extraction wrote and the new folder.
    struct Success {
        std::uint64_t files_extracted = 0;
        std::string destination_path;
    };
    // The archive's catalogued path is not on disk.
    struct ArchiveNotFound {
        std::string archive_path;
    };
    // Unpacking failed; `error` is the archive error's text.
    struct ExtractionFailed {
        std::string error;
    };
    // The destination folder could not be created.
    struct Error {
        std::string message;
    };

    std::variant<Success, ArchiveNotFound, ExtractionFailed, Error> outcome;
};

// {"type": "Success", "files_extracted", "destination_path"},
// {"type": "ArchiveNotFound", "archive_path"}, {"type": "ExtractionFailed", "error"}
// or {"type": "Error", "message"}.
void to_json(support::json::OrderedJson& j, const ExtractArchiveResult& result);

} // namespace quillmoor::models
