#pragma once

// Local staging for transfers that pass through the disk: a folder of our
// own in the private temporary folder, made under a fresh unique name and
// removed with everything in it when the transfer ends, whichever way.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "operations/network_ops/endpoint.hpp"
#include "persistence/files/lookups.hpp"

namespace quillmoor::operations::network_ops {

class StagingFolder {
public:
    // A new folder named `prefix` and six random characters.
    static Outcome<StagingFolder> create(const std::string& prefix);
    ~StagingFolder();
    StagingFolder(StagingFolder&& other) noexcept : m_path(std::move(other.m_path)) { other.m_path.clear(); }
    StagingFolder& operator=(StagingFolder&&) = delete;
    StagingFolder(const StagingFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    explicit StagingFolder(std::filesystem::path path) : m_path(std::move(path)) {}
    std::filesystem::path m_path;
};

// Fetches a remote file into `dir` under a name the connector picks, with
// retries ("download_to_temp"), and checks it holds the `listed_size` bytes
// the share's listing gave (none or 0: unknown); the caller owns the file.
asio::awaitable<Outcome<std::filesystem::path>> download_to_staging(const NetworkEndpoint& endpoint,
                                                                    std::string remote_path, std::filesystem::path dir,
                                                                    std::optional<std::uint64_t> listed_size);

// Fetches a remote file straight into the folder of `target`, under a
// partial name beside it (operations/local/partial_file.hpp), with retries;
// checks it holds the `listed_size` bytes and only then renames it over
// `target` (a conflict was settled before). A failed, short or cancelled
// download removes the partial file and leaves what `target` held alone.
// Placing fails as "Failed to place {name}: {why}".
asio::awaitable<Outcome<void>> download_into_place(const NetworkEndpoint& endpoint, std::string remote_path,
                                                   std::string target, std::optional<std::uint64_t> listed_size);

// The size a file's catalogue row took from the share's listing.
inline std::optional<std::uint64_t> listed_size_of(const persistence::files::FileInfo& file) {
    if (!file.size || *file.size < 0) return std::nullopt;
    return static_cast<std::uint64_t>(*file.size);
}

// Removes a staged file; every failure, a missing file included, is ignored.
void cleanup_temp(const std::filesystem::path& path);

// Puts a staged file at `target`, replacing what is there only once the new
// bytes are whole: a rename, or across file systems a copy to a hidden
// partial name beside the target renamed over it. The staged file is gone
// afterwards in either case. Failure: "Failed to place {name}: {why}".
Outcome<void> place_staged_file(const std::filesystem::path& staged, const std::string& target);

// The files (not folders) below a local folder, following links to folders
// but entering each folder (device, inode) once, so a link cycle ends.
std::uint64_t walk_count_files(const std::filesystem::path& folder);

} // namespace quillmoor::operations::network_ops
