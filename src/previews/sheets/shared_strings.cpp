/*
 * Gives shared-string cells their texts while storing only the strings that the kept cells ask
 * for. The constructor gathers the wanted indexes, keep stores the matching texts, and resolve
 * puts them into the cells, so the calls must come in that order. m_wanted and m_texts run in
 * parallel, joined by slot.
 */
#include "previews/sheets/shared_strings.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace quillmoor::previews::sheets {

SharedStringPicks::SharedStringPicks(const std::vector<PlacedCell>& cells) {
    for (const auto& cell : cells)
        if (const auto* shared = std::get_if<SharedStringIndex>(&cell.value)) m_wanted.push_back(shared->index);
    // Sorted and without duplicates, so slot can use a binary search: cells asking for 7, 2 and 7
    // give {2, 7}, with 7 in slot 1.
    std::ranges::sort(m_wanted);
    m_wanted.erase(std::unique(m_wanted.begin(), m_wanted.end()), m_wanted.end());
    m_texts.resize(m_wanted.size());
}

// For an index that is not wanted this is the place where it would stand, possibly one past the
// end, so callers must compare the entry first.
std::size_t SharedStringPicks::slot(std::uint64_t index) const {
    return static_cast<std::size_t>(std::ranges::lower_bound(m_wanted, index) - m_wanted.begin());
}

bool SharedStringPicks::wants(std::uint64_t index) const {
    std::size_t at = slot(index);
    return at < m_wanted.size() && m_wanted[at] == index;
}

void SharedStringPicks::keep(std::uint64_t index, std::string text) {
    if (wants(index)) m_texts[slot(index)] = std::move(text);
}

std::expected<void, std::string> SharedStringPicks::resolve(std::vector<PlacedCell>& cells) const {
    for (auto& cell : cells) {
        const auto* shared = std::get_if<SharedStringIndex>(&cell.value);
        if (!shared) continue;
        std::size_t at = slot(shared->index);
        if (at >= m_wanted.size() || m_wanted[at] != shared->index || !m_texts[at])
            return std::unexpected(fmt::format("Cannot find shared string {}", shared->index));
        cell.value = *m_texts[at];
    }
    return {};
}

std::size_t SharedStringPicks::kept_count() const {
    return static_cast<std::size_t>(std::ranges::count_if(m_texts, [](const auto& text) { return text.has_value(); }));
}

std::size_t SharedStringPicks::kept_bytes() const {
    std::size_t bytes = 0;
    for (const auto& text : m_texts)
        if (text) bytes += text->size();
    return bytes;
}

} // namespace quillmoor::previews::sheets
