#pragma once

// One catalogued file copied or moved with a share on either side, and one
// share file renamed. A destination that is taken is replaced, kept beside
// under a free name, skipped, or recorded as a conflict for the user; a
// replaced file is only overwritten once the new bytes are complete.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "operations/network_ops/endpoint.hpp"
#include "operations/types/destination.hpp"
#include "operations/types/resolution.hpp"
#include "operations/types/results.hpp"
#include "persistence/files/operations.hpp"

namespace quillmoor::operations::network_ops {

// Whether the file was placed, and the id of the row written for it there.
struct CopyOutcome {
    bool copied = false;
    std::optional<std::int64_t> new_file_id;
};

// Where a file lands on a share.
struct DestinationDecision {
    enum class Kind { Place, Skipped, ConflictRecorded };
    Kind kind = Kind::Place;
    std::string path;
    bool replacing = false;
};

struct RenameOutcome {
    enum class Kind { Renamed, AlreadyExists };
    Kind kind = Kind::Renamed;
    std::string path;
};

using persistence::files::FileInfo;
using types::ConflictInfo;
using types::Destination;
using types::Resolutions;

// The file's copy for every pairing in which a share takes part.
asio::awaitable<Outcome<CopyOutcome>> copy_file(const ShareServices& services, FileInfo file, Destination destination,
                                                const Resolutions& resolutions, std::vector<ConflictInfo>& conflicts,
                                                bool source_is_network);

// A copy, then the source removed by its kind; inside one share a server-side
// move that keeps the file's row (and its id).
asio::awaitable<Outcome<CopyOutcome>> move_file(const ShareServices& services, FileInfo file, Destination destination,
                                                const Resolutions& resolutions, std::vector<ConflictInfo>& conflicts,
                                                bool source_is_network);

// The landing place of `file` in `folder_path` of the destination share.
asio::awaitable<Outcome<DestinationDecision>> resolve_network_dest(const ShareServices& services,
                                                                   const NetworkEndpoint& endpoint,
                                                                   std::string folder_path, const FileInfo& file,
                                                                   const Resolutions& resolutions,
                                                                   std::vector<ConflictInfo>& conflicts);

// The first "{stem} ({n}){ext}" free both on the share and in the catalogue.
asio::awaitable<Outcome<std::string>> unique_keep_both_name(const ShareServices& services,
                                                            const NetworkEndpoint& endpoint, std::string folder_path,
                                                            std::string name);

// Renames a share file in its folder and rewrites its row.
asio::awaitable<Outcome<RenameOutcome>> rename_entry(const ShareServices& services, FileInfo file,
                                                     std::string new_name);

} // namespace quillmoor::operations::network_ops
