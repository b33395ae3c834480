#pragma once

// Compact JSON text written straight from the records, byte for byte what
// dumping their JSON values gives, without building those values first: a
// page of 500 records is written while its call holds a read-gate permit.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/map/file_record.hpp"
#include "mcp/tools/tool_outcome.hpp"
#include "persistence/files/row.hpp"

namespace quillmoor::mcp::tools {

// Appends `text` as a JSON string, escaped as the JSON library escapes it
// (no ASCII-only escaping). `text` must be valid UTF-8.
void append_json_string(std::string& out, std::string_view text);
// The same for any bytes, checking them on the way: false when `text` is not
// valid UTF-8, and `out` then holds no JSON to keep.
bool append_json_string_checked(std::string& out, std::string_view text);

// The array of records as records_json(records).dump() writes it; none when
// a text in them is not valid UTF-8, which only the library's own writer
// reports as it does.
std::optional<std::string> records_text(const std::vector<map::FileRecord>& records);

// A page's records written as its rows are read: each file's members as the
// statement gives them, its tags and label put in behind once the page's two
// lookups are done; the text is records_text's for the same records.
class PageText {
public:
    using TagsByFile = std::map<models::FileId, std::vector<models::tag::Tag>>;
    using LabelsByFile = std::map<std::int64_t, models::color_label::ColorLabel>;

    // Room for about `rows` rows.
    explicit PageText(std::size_t rows);

    void add_file(const persistence::files::IndexedFileView& file);
    // The page's file ids in row order, for the lookups.
    const std::vector<std::int64_t>& ids() const { return m_ids; }
    // The array; none when a text in it is not valid UTF-8.
    std::optional<std::string> finish(const TagsByFile& tags, const LabelsByFile& labels) const;

private:
    std::string m_files;             // each row's members, one after another
    std::vector<std::size_t> m_ends; // where each row's members end
    std::vector<std::int64_t> m_ids;
    bool m_valid = true;
};

// The success result of a page of records, as json_result(records_json(records))
// answers it.
ToolOutcome records_result(const std::vector<map::FileRecord>& records);

} // namespace quillmoor::mcp::tools
