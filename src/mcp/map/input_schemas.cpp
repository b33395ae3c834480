/*
 * Holds the JSON Schemas of the tools' arguments as raw string constants and hands them out
 * parsed. The search and browse texts are heads that stop inside an open "$defs" object;
 * with_sort_defs adds the shared sort types and the closing braces, while the other texts are
 * complete. Each accessor parses its text on its first call and keeps the result in a
 * function-local static, so a broken text is found at that call, not at start-up.
 */
#include "mcp/map/input_schemas.hpp"

#include <string_view>

#include "support/verify.hpp"

namespace quillmoor::mcp::map {

namespace json = support::json;

namespace {

// The named types shared by the search and browse schemas.
constexpr std::string_view SORT_DEFS = R"json(
    "SearchSortInput": {
      "description": "Sort key accepted by `search` (both modes) and folder `browse`. `modified`\nand `date_modified` are aliases mapping to the modification-time sort in\neach backend.",
      "type": "string",
      "enum": ["name", "size", "modified", "date_modified"]
    },
    "SortDirInput": {
      "description": "Sort direction accepted by files-mode `search` and folder `browse`.",
      "type": "string",
      "enum": ["asc", "desc"]
    })json";

// Not valid JSON alone: it stops after the comma behind LabelFilterInput, where SORT_DEFS goes on.
// That comma must stay, since SORT_DEFS starts with a key. Property names and enum strings repeat
// by hand what the decoders read, such as "or" and "and" for tag_mode or the three kinds of
// label_filter, so a change on one side needs the other. In a raw string \n stays two characters
// and becomes a line break only when the JSON is parsed. No key is required, and "mode" and
// "result" are the two properties that do not admit null.
constexpr std::string_view SEARCH_SCHEMA_HEAD = R"json({
  "$schema": "https://json-schema.org/draft/2020-12/schema",
  "title": "SearchInput",
  "description": "Inputs for the consolidated `search` tool.",
  "type": "object",
  "properties": {
    "mode": {
      "description": "Which backend to query: \"files\" (name/metadata, default) or \"content\"\n(inside file contents).",
      "$ref": "#/$defs/SearchMode",
      "default": "files"
    },
    "result": {
      "description": "Files mode only: which projection to return — \"records\" (default),\n\"count\", or \"count_by_source\".",
      "$ref": "#/$defs/SearchResultKind",
      "default": "records"
    },
    "scope_id": {
      "description": "Files mode only: apply a saved Scope's filters (see index_overview),\nAND-combined with the other filters. Pass alone to run the scope verbatim.",
      "type": ["integer", "null"], "format": "uint64", "minimum": 0
    },
    "limit": {
      "description": "Files mode only: max records to return (default 50, capped at 500).",
      "type": ["integer", "null"], "format": "uint64", "minimum": 0
    },
    "offset": {
      "description": "Files mode only: result offset for paging (default 0).",
      "type": ["integer", "null"], "format": "uint64", "minimum": 0
    },
    "sort_by": {
      "description": "Sort key (default: name in files mode, date_modified in content mode).",
      "anyOf": [{"$ref": "#/$defs/SearchSortInput"}, {"type": "null"}]
    },
    "sort_dir": {
      "description": "Files mode only: sort direction (default ascending).",
      "anyOf": [{"$ref": "#/$defs/SortDirInput"}, {"type": "null"}]
    },
    "max_results": {
      "description": "Content mode only: max results to return (default 50, capped at 200).",
      "type": ["integer", "null"], "format": "uint64", "minimum": 0
    },
    "query": {
      "description": "Boolean search over file names: AND/OR/NOT, parentheses, and \"quoted\nphrases\" (e.g. `invoice AND (pdf OR docx) NOT draft`). Plain words are\nAND-combined. In content mode this is the text searched inside files.",
      "type": ["string", "null"]
    },
    "source_ids": {
      "description": "Restrict to these source ids (see index_overview). Empty/omitted = all sources.",
      "type": ["array", "null"], "items": {"type": "integer", "format": "int64"}
    },
    "extensions": {
      "description": "Restrict to these file extensions, without the dot (e.g. [\"pdf\", \"docx\"]).",
      "type": ["array", "null"], "items": {"type": "string"}
    },
    "path_prefix": {
      "description": "Restrict to files under this path prefix (e.g. \"/Documents/Projects\"). Files mode only.",
      "type": ["string", "null"]
    },
    "include_hidden": {
      "description": "Include hidden files (default false, matching the app's default view). Files mode only.",
      "type": ["boolean", "null"]
    },
    "tag_ids": {
      "description": "Restrict to files carrying these tag ids (see list_facets), combined\nper tag_mode. Empty/omitted = no tag criterion. Files mode only.",
      "type": ["array", "null"], "items": {"type": "integer", "format": "int64"}
    },
    "tag_mode": {
      "description": "How multiple tag_ids combine: \"or\" (any tag) or \"and\" (all tags).\nDefault \"or\". Ignored when tag_ids is empty/omitted. Files mode only.",
      "anyOf": [{"$ref": "#/$defs/TagModeInput"}, {"type": "null"}]
    },
    "label_filter": {
      "description": "Color-label criterion (see list_facets): {\"kind\":\"specific\",\n\"label_ids\":[...]}, {\"kind\":\"any\"}, or {\"kind\":\"none\"}.\nOmitted = no label criterion. Files mode only.",
      "anyOf": [{"$ref": "#/$defs/LabelFilterInput"}, {"type": "null"}]
    }
  },
  "$defs": {
    "SearchMode": {
      "description": "Which backend a `search` call queries.",
      "oneOf": [
        {"description": "Query the file index by name and metadata (default).", "type": "string", "const": "files"},
        {"description": "Search inside file contents via the platform/cloud content indexes.", "type": "string", "const": "content"}
      ]
    },
    "SearchResultKind": {
      "description": "Which projection a files-mode `search` returns.",
      "oneOf": [
        {"description": "Full file records (default).", "type": "string", "const": "records"},
        {"description": "Total match count only.", "type": "string", "const": "count"},
        {"description": "Match count broken down per source.", "type": "string", "const": "count_by_source"}
      ]
    },
    "TagModeInput": {
      "description": "How multiple tag ids combine in a tag filter.",
      "oneOf": [
        {"description": "File carries any of the listed tags.", "type": "string", "const": "or"},
        {"description": "File carries all of the listed tags.", "type": "string", "const": "and"}
      ]
    },
    "LabelFilterInput": {
      "description": "Color-label criterion, mirroring the app's three filter modes.",
      "oneOf": [
        {
          "description": "Files carrying one of the listed label ids (see list_facets).",
          "type": "object",
          "properties": {
            "kind": {"type": "string", "const": "specific"},
            "label_ids": {"type": "array", "items": {"type": "integer", "format": "int64"}}
          },
          "required": ["kind", "label_ids"]
        },
        {
          "description": "Files carrying any color label.",
          "type": "object",
          "properties": {"kind": {"type": "string", "const": "any"}},
          "required": ["kind"]
        },
        {
          "description": "Files carrying no color label.",
          "type": "object",
          "properties": {"kind": {"type": "string", "const": "none"}},
          "required": ["kind"]
        }
      ]
    },)json";

// Ends right after the opening brace of "$defs", with no comma, since the sort types are the only
// definitions here. The schema lists no required keys: the rule of exactly one container stands in
// the descriptions alone, and BrowseInput::target() enforces it. Each property accepts null,
// matching the optionals that BrowseInput::decode fills. sort_by and sort_dir need "anyOf" with a
// null type because the definitions they refer to allow strings only.
constexpr std::string_view BROWSE_SCHEMA_HEAD = R"json({
  "$schema": "https://json-schema.org/draft/2020-12/schema",
  "title": "BrowseInput",
  "description": "Inputs for the `browse` tool. Exactly one container must be named: a folder\n(`source_id` + `folder_path`) or an archive (`archive_id`).",
  "type": "object",
  "properties": {
    "source_id": {
      "description": "Folder container: the source to browse within (see index_overview).\nRequired together with `folder_path`.",
      "type": ["integer", "null"], "format": "uint64", "minimum": 0
    },
    "folder_path": {
      "description": "Folder container: the folder path to list one level of. Use \"/\" for the\nsource root.",
      "type": ["string", "null"]
    },
    "archive_id": {
      "description": "Archive container: the archive file's id (from a `search`/`browse`\nrecord whose name is an archive). Mutually exclusive with the folder inputs.",
      "type": ["integer", "null"], "format": "uint64", "minimum": 0
    },
    "include_hidden": {
      "description": "Folder container only: include hidden files (default false).",
      "type": ["boolean", "null"]
    },
    "sort_by": {
      "description": "Folder container only: sort key for files.",
      "anyOf": [{"$ref": "#/$defs/SearchSortInput"}, {"type": "null"}]
    },
    "sort_dir": {
      "description": "Folder container only: sort direction.",
      "anyOf": [{"$ref": "#/$defs/SortDirInput"}, {"type": "null"}]
    }
  },
  "$defs": {)json";

// A complete text, parsed as it stands. include_web_link has the plain type "boolean", in step
// with GetFileInput::decode, which takes no null there; leaving the key out gives false. The
// minimum of 0 on file_id states the range of the unsigned type it decodes into.
constexpr std::string_view GET_FILE_SCHEMA = R"json({
  "$schema": "https://json-schema.org/draft/2020-12/schema",
  "title": "GetFileInput",
  "description": "Inputs for `get_file`.",
  "type": "object",
  "properties": {
    "file_id": {
      "description": "Id of the indexed file (as returned by search or browse).",
      "type": "integer", "format": "uint64", "minimum": 0
    },
    "include_web_link": {
      "description": "For cloud files, also resolve the provider's shareable web URL. This\nperforms a provider API call that may refresh stored OAuth tokens\n(GUI-equivalent). Ignored for non-cloud files. Default false.",
      "type": "boolean",
      "default": false
    }
  },
  "required": ["file_id"]
})json";

// Also complete. Its single property mirrors OpenFileInput; extra keys are not forbidden here, and
// OpenFileInput::decode reads file_id only, so they have no effect.
constexpr std::string_view OPEN_FILE_SCHEMA = R"json({
  "$schema": "https://json-schema.org/draft/2020-12/schema",
  "title": "OpenFileInput",
  "description": "Inputs for `open_file`. Files are addressable by index id only — there is\ndeliberately no path parameter.",
  "type": "object",
  "properties": {
    "file_id": {
      "description": "Id of the indexed file to open, as returned by search or browse.\n(Content-mode hits carry paths, not ids — look the file up with a\nfiles-mode search first.)",
      "type": "integer", "format": "uint64", "minimum": 0
    }
  },
  "required": ["file_id"]
})json";

// The schemas are constants of this program: one that does not parse, or
// whose root is not an object schema, is a build mistake.
json::OrderedJson parse_schema(std::string_view text) {
    // The null callback and the false turn exceptions off: a syntax error then gives a discarded
    // value, which the next check tests. With exceptions on, parse would throw before that check
    // is reached.
    auto schema = json::OrderedJson::parse(text, nullptr, false);
    VERIFY(!schema.is_discarded());
    // is_object() must come first, because value() throws on anything but an object. The empty
    // default makes a schema without "type" fail the comparison.
    VERIFY(schema.is_object() && schema.value("type", "") == "object");
    return schema;
}

// Joins a head, the two sort types and two braces: the first brace closes "$defs", the second the
// root object. A head that closed "$defs" itself would leave text behind the end of the document,
// and parse_schema would stop on it.
std::string with_sort_defs(std::string_view head) { return std::string(head) + std::string(SORT_DEFS) + "\n  }\n}"; }

} // namespace

// The static is initialised once, even when several threads make the first call together, and
// later calls return the same object, so callers may keep the reference while the program runs.
// The joined string is a temporary that lives until the parse is done, which is long enough, as
// the parsed value holds its own copies.
const json::OrderedJson& search_input_schema() {
    static const auto schema = parse_schema(with_sort_defs(SEARCH_SCHEMA_HEAD));
    return schema;
}

// Differs from the search schema only in its head, so a change to SORT_DEFS reaches both tools.
const json::OrderedJson& browse_input_schema() {
    static const auto schema = parse_schema(with_sort_defs(BROWSE_SCHEMA_HEAD));
    return schema;
}

// The constant goes in without with_sort_defs: it closes its own braces, and more text after them
// would make the parse fail.
const json::OrderedJson& get_file_input_schema() {
    static const auto schema = parse_schema(GET_FILE_SCHEMA);
    return schema;
}

const json::OrderedJson& open_file_input_schema() {
    static const auto schema = parse_schema(OPEN_FILE_SCHEMA);
    return schema;
}

// Spells out "type": "object" because parse_schema insists on it; a bare {} would fail its second
// check.
const json::OrderedJson& empty_input_schema() {
    static const auto schema = parse_schema(R"json({"type": "object", "properties": {}})json");
    return schema;
}

} // namespace quillmoor::mcp::map
