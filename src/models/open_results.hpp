#pragma once

// The tagged outcomes of turning a catalogued file into a local one
// ("resolve_share_path") and of opening it ("open_file"). Their keys are
// snake_case ("archive_path"), unlike most records.

#include <string>
#include <variant>

#include "support/json.hpp"

namespace quillmoor::models {

namespace resolution {
// The file is on the local disk at `path`.
struct Resolved {
    std::string path;
};
// A local file that does not exist; `path` is the one asked for.
struct FileNotFound {
    std::string path;
};
// The archive holding the member is not on the local disk.
struct ArchiveNotFound {
    std::string archive_path;
};
// Extracting the member failed.
struct ExtractionFailed {
    std::string archive_path;
    std::string error;
};
// Downloading a remote file failed.
struct Error {
    std::string message;
};
// The file went to the default application.
struct Success {};
} // namespace resolution

using ShareResolveResult = std::variant<resolution::Resolved, resolution::FileNotFound, resolution::ArchiveNotFound,
                                        resolution::ExtractionFailed, resolution::Error>;
using OpenFileResult = std::variant<resolution::Success, resolution::FileNotFound, resolution::ArchiveNotFound,
                                    resolution::ExtractionFailed, resolution::Error>;

namespace resolution {
// {"type": "Resolved", "path": …} and the other tags, fields in their order.
// (Declared here so the variants, whose members live here, find them.)
void to_json(support::json::OrderedJson& j, const ShareResolveResult& result);
void to_json(support::json::OrderedJson& j, const OpenFileResult& result);
} // namespace resolution

} // namespace quillmoor::models
