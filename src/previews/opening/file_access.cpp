/*
 * Decides how a catalogued file becomes a local path, then opens that path or shows it through the
 * desktop launcher. Expected outcomes such as a missing file or a failed extraction travel as
 * values of the result variants, while a failed catalogue lookup or launcher call comes back as an
 * error string. open_resolved takes the result of the resolving functions and acts only on
 * Resolved.
 */
#include "previews/opening/file_access.hpp"

#include "platform/file_io.hpp"
#include "support/utf8.hpp"

namespace quillmoor::previews::opening {

namespace {

namespace file_io = platform::file_io;
using platform::sys::Follow;
using namespace models::resolution;

// Links are followed, so a link whose target is gone counts as missing.
bool exists(const std::string& path) { return platform::sys::file_status(path, Follow::Links).has_value(); }

// The outcomes other than "Resolved" read the same in both records.
struct CarryOver {
    // Each outcome converts to the same type in the other variant; std::visit needs an overload
    // for every alternative.
    models::OpenFileResult operator()(const FileNotFound& r) const { return r; }
    models::OpenFileResult operator()(const ArchiveNotFound& r) const { return r; }
    models::OpenFileResult operator()(const ExtractionFailed& r) const { return r; }
    models::OpenFileResult operator()(const Error& r) const { return r; }
    models::OpenFileResult operator()(const Resolved&) const { return Success{}; }
};

} // namespace

Branch branch_of(const FileIdentity& file) {
    // Both fields are needed, so an archive id without a member path falls through to the checks
    // below; a full pair wins over a remote id.
    if (file.archive_id && file.archive_path) return Branch::ArchiveMember;
    if (file.remote_id) return Branch::Remote;
    return Branch::Local;
}

std::expected<models::ShareResolveResult, std::string>
resolve_archive_member(const ArchiveSteps& steps, std::uint64_t archive_id, const std::string& member) {
    auto archive = steps.archive_path(archive_id);
    if (!archive) return std::unexpected("Failed to find archive: " + archive.error());
    // Tested before extracting so that an absent archive gets its own outcome instead of
    // ExtractionFailed.
    if (!exists(*archive)) return ArchiveNotFound{*archive};
    auto extracted = steps.extract(*archive, member);
    if (!extracted) return ExtractionFailed{*archive, extracted.error()};
    return Resolved{support::utf8::lossy_utf8(*extracted)};
}

models::ShareResolveResult resolve_local_file(const std::string& path) {
    if (!exists(path)) return FileNotFound{path};
    return Resolved{path};
}

std::expected<models::OpenFileResult, std::string> open_resolved(const models::ShareResolveResult& resolved,
                                                                 const platform::desktop::Launcher& launcher) {
    // A refused launch returns from inside this block, so the visit below turns Resolved into
    // Success only after the launcher has accepted the path.
    if (const auto* local = std::get_if<Resolved>(&resolved)) {
        if (auto opened = launcher.open(local->path); !opened)
            return std::unexpected("Failed to open file: " + opened.error().message);
    }
    return std::visit(CarryOver{}, resolved);
}

std::expected<void, std::string> reveal_local_file(const std::string& path,
                                                   const platform::desktop::Launcher& launcher) {
    if (!exists(path)) return std::unexpected("File not found: " + path);
    if (auto shown = launcher.reveal(path); !shown)
        return std::unexpected("Failed to open file manager: " + shown.error().message);
    return {};
}

} // namespace quillmoor::previews::opening
