#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "models/open_results.hpp"
#include "platform/desktop_open.hpp"

// Turning a catalogued file into a local one and handing it to the desktop.
namespace quillmoor::previews::opening {

// A catalogued file as the interface names it.
struct FileIdentity {
    std::string path;
    std::optional<std::uint64_t> archive_id;
    std::optional<std::string> archive_path;
    std::optional<std::string> remote_id;
    // The source that holds a remote file; without it the remote id and the
    // path together must name one source.
    std::optional<std::int64_t> source_id = std::nullopt;
};

// Which way a file is made local: a member of an archive when both archive
// fields are given, a download when a remote id is given (even an empty
// one), else the path itself.
enum class Branch { ArchiveMember, Remote, Local };
Branch branch_of(const FileIdentity& file);

// What the archive branch needs from the catalogue and the archive reader.
struct ArchiveSteps {
    // The stored path of the archive row (itself no member); the failure's text.
    std::function<std::expected<std::string, std::string>(std::uint64_t archive_id)> archive_path;
    // Extracts one member and answers its local path; the archive error's text.
    std::function<std::expected<std::string, std::string>(const std::string& archive, const std::string& member)>
        extract;
};

// The member extracted ("Resolved"), "ArchiveNotFound" when the archive is not
// on the disk, "ExtractionFailed"; fails with "Failed to find archive: {}".
std::expected<models::ShareResolveResult, std::string>
resolve_archive_member(const ArchiveSteps& steps, std::uint64_t archive_id, const std::string& member);

// "Resolved" with the path unchanged when anything can be found there, else "FileNotFound".
models::ShareResolveResult resolve_local_file(const std::string& path);

// The outcome of opening a resolved file: "Success" once the default
// application has it; the other outcomes carry over. Fails with
// "Failed to open file: {}" when the hand-over is refused.
std::expected<models::OpenFileResult, std::string> open_resolved(const models::ShareResolveResult& resolved,
                                                                 const platform::desktop::Launcher& launcher);

// Shows a local file in the file manager: "File not found: {}" for a path
// with nothing there, "Failed to open file manager: {}" when that fails.
std::expected<void, std::string> reveal_local_file(const std::string& path,
                                                   const platform::desktop::Launcher& launcher);

} // namespace quillmoor::previews::opening
