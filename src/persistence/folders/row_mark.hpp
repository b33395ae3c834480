#pragma once

#include <cstdint>

namespace quillmoor::persistence::folders {

// Where a sync's listing began in the catalogue's writes: rows with a higher
// id were inserted since, rows with a higher write stamp were updated in
// place since (a rename or move). The default mark lets every row go.
struct RowMark {
    std::int64_t file_id = INT64_MAX;
    std::int64_t folder_id = INT64_MAX;
    std::int64_t write_seq = INT64_MAX;
};

} // namespace quillmoor::persistence::folders
