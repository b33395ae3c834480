// "get_file" and "open_file": one catalogued file by id.

#include <variant>

#include <fmt/format.h>

#include "mcp/tools/catalogue_read.hpp"
#include "mcp/tools/enrich.hpp"
#include "mcp/tools/read_gate.hpp"
#include "mcp/tools/tool_bodies.hpp"
#include "persistence/files/lookups.hpp"
#include "persistence/listings/folder_listing.hpp"
#include "platform/runnable_file.hpp"

namespace quillmoor::mcp::tools {

namespace json = support::json;
using models::indexed_file::IndexedFile;
using persistence::Connection;

namespace {

using FileRead = std::expected<std::optional<IndexedFile>, std::string>;

// Ids past the signed range name no row.
asio::awaitable<FileRead> read_file(const ToolServices& services, std::uint64_t file_id) {
    // The largest signed id is 9223372036854775807. One more would turn negative in the cast
    // below, so it is answered as an empty optional, the same as a missing row, without waiting
    // for a slot.
    if (file_id > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        co_return std::optional<IndexedFile>{};
    // The permit is a local of this coroutine, so its scope covers the whole read and ends before
    // the caller goes on to resolve the file.
    auto waiting = db_slot();
    auto permit = co_await std::move(waiting);
    auto reading = read_catalogue(services, [file_id](Connection& c) -> FileRead {
        auto file = persistence::files::get_file_by_id(c, static_cast<std::int64_t>(file_id));
        if (!file) return std::unexpected(file.error().display());
        return std::move(*file);
    });
    co_return co_await std::move(reading);
}

ToolOutcome not_found(std::uint64_t file_id) { return tool_error(fmt::format("File not found: id {}", file_id)); }

// The "path" of the answer: the record's path, or for an archive member the
// archive's path and the member's path inside it.
std::string shown_path(const IndexedFile& file) {
    // With path "/docs/a.zip" and archive_path "in/b.txt" this gives "/docs/a.zip -> in/b.txt".
    if (file.archive_path) return fmt::format("{} -> {}", file.path, *file.archive_path);
    return file.path;
}

// A document an assistant was steered to must not start a program on the
// user's screen.
ToolOutcome refuse_runnable(const IndexedFile& file) {
    return tool_error(fmt::format("Refusing to open {}: executables, scripts and desktop entries are not opened "
                                  "on an assistant's request; open it in Quillmoor instead",
                                  shown_path(file)));
}

namespace resolution = models::resolution;

// The local file the record became (the extracted member, the downloaded
// copy or the path itself) goes to the default application, unless it would
// run code.
ToolOutcome answer_open(const ToolServices& services, const IndexedFile& file, const resolution::Resolved& local) {
    // The test looks at the resolved local path, since that is what the launcher receives; for an
    // archive member it is the extracted file. It has to come before open, which already has its
    // effect on the screen.
    if (platform::is_runnable_file(local.path)) return refuse_runnable(file);
    auto opened = services.launcher.open(local.path);
    if (!opened) return tool_error(fmt::format("Failed to open file: {}", opened.error().message));
    return json_result(json::OrderedJson{{"opened", true}, {"path", shown_path(file)}});
}

ToolOutcome answer_open(const ToolServices&, const IndexedFile& file, const resolution::FileNotFound&) {
    return tool_error(fmt::format("File not found on disk: {}", file.path));
}

ToolOutcome answer_open(const ToolServices&, const IndexedFile&, const resolution::ArchiveNotFound& missing) {
    return tool_error(fmt::format("Archive not found: {}", missing.archive_path));
}

ToolOutcome answer_open(const ToolServices&, const IndexedFile&, const resolution::ExtractionFailed& failed) {
    return tool_error(fmt::format("Failed to extract from {}: {}", failed.archive_path, failed.error));
}

// The message is passed on as it stands, while the overloads above build theirs from a path.
ToolOutcome answer_open(const ToolServices&, const IndexedFile&, const resolution::Error& failed) {
    return tool_error(failed.message);
}

} // namespace

// Reads and enriches the record in one pooled job, then adds the web link if asked. The services
// are held by reference across every suspension, so they must outlive the call; the input is the
// coroutine's own copy.
asio::awaitable<ToolOutcome> get_file(const ToolServices& services, map::GetFileInput input) {
    auto waiting = db_slot();
    auto permit = co_await std::move(waiting);
    auto file_id = input.file_id;
    if (file_id > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) co_return not_found(file_id);
    using Answer = std::expected<std::optional<map::FileRecord>, std::string>;
    // The answer has three states: an error for a failed read, an empty optional for an id with no
    // row, and a record. The code after the read tells them apart in that order.
    auto reading = read_catalogue(services, [file_id](Connection& c) -> Answer {
        auto file = persistence::files::get_file_by_id(c, static_cast<std::int64_t>(file_id));
        if (!file) return std::unexpected(file.error().display());
        if (!*file) return std::optional<map::FileRecord>{};
        // A list of one goes in and a list of the same length comes back, so front() is valid once
        // the error check has passed.
        auto records = enrich_files(c, {std::move(**file)});
        if (!records) return std::unexpected(records.error());
        return std::move(records->front());
    });
    auto record = co_await std::move(reading);
    // Given back before the link is resolved, so a slow provider call doesn't keep other catalogue
    // reads waiting.
    permit.release();
    if (!record) co_return database_error(record.error());
    if (!*record) co_return not_found(file_id);
    auto j = map::to_json(**record);
    // A file without a remote id is answered as a plain record even when a link was requested;
    // that is not an error.
    if (input.include_web_link && (*record)->file.remote_id) {
        // Only cloud files have web links; a network share's file is answered without one.
        auto type = persistence::listings::source_type(services.db, (*record)->file.source_id);
        // From here on a failure replaces the whole answer: the record already read is not
        // returned without its link.
        if (!type) co_return tool_error(type.error());
        if (*type == "cloud") {
            if (!services.resolve_link) co_return tool_error("Failed to get link: web links are not available here");
            // This refers into record, which lives in the coroutine frame and so stays valid
            // across the co_await below.
            const auto& file = (*record)->file;
            auto linking = services.resolve_link(file.source_id, *file.remote_id, file.path);
            auto link = co_await std::move(linking);
            if (!link) co_return tool_error(link.error());
            j["webLink"] = *link;
        }
    }
    co_return json_result(j);
}

// Looks up the row, has it resolved to a local file, and lets the answer_open overloads decide
// what happens. Nothing is launched before the last step.
asio::awaitable<ToolOutcome> open_file(const ToolServices& services, map::OpenFileInput input) {
    auto reading = read_file(services, input.file_id);
    auto file = co_await std::move(reading);
    if (!file) co_return database_error(file.error());
    if (!*file) co_return not_found(input.file_id);
    // Checked after the lookup, so an unknown id is reported as not found even where opening is
    // unavailable.
    if (!services.resolve_file) co_return tool_error("Failed to open file: opening files is not available here");
    auto resolving = services.resolve_file(**file);
    auto resolved = co_await std::move(resolving);
    // This is the failure of the resolving call itself; outcomes such as a missing archive arrive
    // as alternatives inside the value.
    if (!resolved) co_return tool_error(resolved.error());
    // Overload resolution picks the answer for the alternative held. A new alternative needs an
    // answer_open overload that accepts it, or this line stops compiling.
    co_return std::visit([&](const auto& outcome) { return answer_open(services, **file, outcome); }, *resolved);
}

} // namespace quillmoor::mcp::tools
