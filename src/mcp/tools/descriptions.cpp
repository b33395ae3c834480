/*
 * Defines the texts its header declares as views over string literals, with nothing built at run
 * time. Including the header matters for linking: a const at namespace scope is private to its
 * source file unless an earlier extern declaration is visible. The literals have static storage,
 * so a view can be copied and kept freely. No code here ties the wording to the tools, so a change
 * in a tool's behaviour needs a matching edit here.
 */
#include "mcp/tools/descriptions.hpp"

namespace quillmoor::mcp::tools {

// A raw literal, so the quotes around mode names need no escapes. It ends at the first closing
// parenthesis directly followed by a double quote, so that pair can't occur in the text, and a
// line break inside would be sent to clients.
const std::string_view INSTRUCTIONS =
    R"(Access to the Quillmoor file index, which spans local folders, OneDrive, Dropbox, and network sources (e.g. WebDAV, S3) in one place. Six read-only tools; results are file metadata and search hits (names, paths, sizes, types) — never file contents or credentials. Orient with index_overview (totals, sources, saved scopes) and list_facets (the tags, color labels, and extensions you can filter on). search is the main tool: mode "files" queries names/metadata (boolean queries, source/extension/path/tag/label filters, an optional saved scope_id, and result "records"/"count"/"count_by_source"), while mode "content" searches inside file contents via the platform and cloud indexes. File records from files-mode search, browse, and get_file include each file's tags and color label; content-mode hits come from platform/cloud indexes and don't carry them. browse walks one level of a folder or lists an archive's members (archive members appear only after the archive has been expanded in the app). get_file returns one file, optionally with a cloud web link. Results reflect the committed index; in-flight indexing may lag a few seconds. open_file is the one tool with a visible effect: it opens a file on the user's screen with the OS default app.)";

// The either-or rule is told to the caller in words; this text enforces nothing by itself.
const std::string_view BROWSE_DESCRIPTION =
    R"(Browse one level of a container. Provide EITHER a folder (source_id + folder_path; use "/" for the source root) OR an archive (archive_id) — exactly one. A folder returns its immediate subfolders and direct-child files (as records with tags and color label); it does not recurse. An archive returns its already-indexed members; archives that have never been expanded in the app read as empty (browse never extracts or downloads). Read-only.)";

// Neighbouring literals join with nothing between them, so a piece that breaks between words must
// end in a space: "color " and "label." become "color label."
const std::string_view GET_FILE_DESCRIPTION =
    "Get a single indexed file's record by id (as returned by search or browse), including its tags and color "
    "label. Set include_web_link to also resolve a cloud file's shareable web URL (a provider call that may refresh "
    "OAuth tokens; ignored for non-cloud files). Read-only: metadata only, never file contents.";

// The file count promised per source leaves archive members out; index_overview reports those
// under archiveMemberCount.
const std::string_view INDEX_OVERVIEW_DESCRIPTION =
    "Summarize what the index covers in one call: total file/source/scope counts, the app version, full per-source "
    "detail (name, type, sync status, last sync, file count — never credentials), and the saved Scopes with their "
    "ids, names, and filter criteria. Read-only.";

// The three vocabularies named here are the three keys list_facets answers with.
const std::string_view LIST_FACETS_DESCRIPTION =
    "List the complete filter vocabulary for search in one call: tags (id, name, file count), color labels (id, "
    "name, colorKey, sort order, file count), and the distinct file extensions present in the index. Read-only.";

// open_file reads nothing but the id from its input, as the text tells the client.
const std::string_view OPEN_FILE_DESCRIPTION =
    "Open an indexed file on the user's machine with its OS default application — the file visibly opens on the "
    "user's screen. Addressed by file id only (from search or browse). Behaves exactly like opening the file in "
    "Quillmoor: archive members are extracted first, cloud files are downloaded first.";

// The name cloud_errors is also a key of the content-mode answer, so the two have to be renamed
// together.
const std::string_view SEARCH_DESCRIPTION =
    R"(Search the Quillmoor index across all sources (local folders, OneDrive, Dropbox, and network sources such as WebDAV and S3). Two modes: mode:"files" (default) queries names/metadata — boolean queries (AND/OR/NOT, parentheses, quoted phrases), source/extension/path filters, tag filters (tag_ids + tag_mode), color-label filters (label_filter), an optional saved scope_id (AND-combined), sorting, and paging; all filters combine with AND. In files mode, result:"records" (default) returns file metadata plus each file's tags and color label, result:"count" returns the total match count, result:"count_by_source" breaks the count down per source. mode:"content" searches inside file contents via the platform index (Spotlight/Windows Search) for local sources and the provider APIs for OneDrive and Dropbox sources (network sources are not content-searched), returning hits plus per-provider cloud_errors. Read-only; never returns file contents. Discover filter values with list_facets. Inputs that don't fit the chosen mode return a tool error.)";

} // namespace quillmoor::mcp::tools
