#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "previews/sheets/grid.hpp"

namespace quillmoor::previews::sheets {

// The shared strings the kept cells of a sheet use. Cells are read holding
// the index of their string; once the window has kept what it shows, only
// these strings are read from the workbook's part, so memory follows the
// grid and never the size of the part.
class SharedStringPicks {
public:
    // The indices the cells hold, each once.
    explicit SharedStringPicks(const std::vector<PlacedCell>& cells);

    bool empty() const { return m_wanted.empty(); }
    // Whether the item at `index` of the part is one the cells use.
    bool wants(std::uint64_t index) const;
    // True once every item up to the last one wanted has been seen.
    bool past_last(std::uint64_t index) const { return m_wanted.empty() || index > m_wanted.back(); }
    // Keeps the text of a wanted item.
    void keep(std::uint64_t index, std::string text);

    // Each index cell given its text; fails naming an index the part lacks.
    std::expected<void, std::string> resolve(std::vector<PlacedCell>& cells) const;

    // The number of strings kept and their bytes.
    std::size_t kept_count() const;
    std::size_t kept_bytes() const;

private:
    std::size_t slot(std::uint64_t index) const;

    std::vector<std::uint64_t> m_wanted;             // sorted
    std::vector<std::optional<std::string>> m_texts; // by the position of the index in m_wanted
};

} // namespace quillmoor::previews::sheets
