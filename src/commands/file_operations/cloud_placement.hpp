#pragma once

// One catalogued file copied or moved to or from a cloud drive: the pair of
// location kinds picks the transfer, the user's answer settles a taken
// name, and the catalogue rows follow what happened on disk and drive.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "commands/file_operations/frame.hpp"
#include "models/source.hpp"
#include "operations/types/destination.hpp"
#include "operations/types/resolution.hpp"
#include "persistence/files/lookups.hpp"

namespace quillmoor::support {
class Runtime;
}

namespace quillmoor::commands::file_operations {

// The cloud account behind a source.
struct CloudAccount {
    std::int64_t source_id = 0;
    std::string account_id;
    models::source::CloudProvider provider = models::source::CloudProvider::Dropbox;
};

// The account of a cloud source; none for any other source.
std::optional<CloudAccount> cloud_account_of(const persistence::store::Database& db, std::int64_t source_id);

// What became of one file.
struct PlacedFile {
    bool placed = false;                // copied or moved; false when skipped or left unanswered
    std::optional<std::int64_t> new_id; // its catalogue row at the new place
    std::optional<ConflictInfo> unanswered;
};

enum class Transfer { Copy, Move };

// Everything one run hands to each file.
struct PlacementRun {
    support::Runtime& runtime;
    const Services& services;
    const operations::types::Resolutions& answers;
    std::stop_token cancel;
};

// The clash `row` meets at the destination, if any, as the conflict report shows it.
asio::awaitable<std::expected<std::optional<ConflictInfo>, std::string>>
cloud_destination_clash(PlacementRun& run, const persistence::files::FileInfo& row,
                        const operations::types::Destination& destination);

// Copies or moves one file; a failure is one message for that file.
asio::awaitable<std::expected<PlacedFile, std::string>> place_file(PlacementRun& run,
                                                                   const persistence::files::FileInfo& row,
                                                                   const operations::types::Destination& destination,
                                                                   Transfer transfer);

// A unique 0600 file in the private temporary folder for a staged copy,
// removed when the handle goes.
class StagedFile {
public:
    static std::expected<StagedFile, std::string> create();
    StagedFile(StagedFile&& other) noexcept : m_path(std::move(other.m_path)) { other.m_path.clear(); }
    StagedFile& operator=(StagedFile&&) = delete;
    ~StagedFile();
    const std::string& path() const { return m_path; }

private:
    explicit StagedFile(std::string path) : m_path(std::move(path)) {}
    std::string m_path;
};

} // namespace quillmoor::commands::file_operations
