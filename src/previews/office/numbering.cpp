/*
 * Reads strict unsigned decimals and turns the events of the numbering part into a table of list
 * ids. While events arrive, the reader fills two maps: the bullet flag of each abstract definition
 * and the abstract id each instance points at. table() joins them afterwards, so it belongs after
 * the reading, and an instance may come before its definition.
 */
#include "previews/office/numbering.hpp"

#include <charconv>
#include <limits>

namespace quillmoor::previews::office {

template <class T> std::optional<T> read_unsigned(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    // std::from_chars takes no plus sign, so one is cut off first: "+7" reads as 7, while "+" and
    // "++7" give none.
    std::string_view digits = text->starts_with('+') ? text->substr(1) : *text;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    T value{};
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// The template's body is in this source file, so a number type used elsewhere needs its
// instantiation here or the program does not link.
template std::optional<std::uint8_t> read_unsigned<std::uint8_t>(std::optional<std::string_view>);
template std::optional<std::uint32_t> read_unsigned<std::uint32_t>(std::optional<std::string_view>);
template std::optional<std::uint64_t> read_unsigned<std::uint64_t>(std::optional<std::string_view>);

void NumberingReader::on_start(const XmlName& name, const XmlAttributes& attributes) {
    if (name.local == "abstractNum") {
        m_abstract = read_unsigned<std::uint32_t>(attributes.get("abstractNumId"));
        m_bullet = false;
        m_in_abstract = true;
    } else if (name.local == "numFmt" && m_in_abstract) {
        if (attributes.get("val") == "bullet") m_bullet = true;
    } else if (name.local == "num") {
        m_num.reset();
        if (auto id = read_unsigned<std::uint32_t>(attributes.get("numId"))) {
            m_nums.try_emplace(*id);
            m_num = id;
        }
    } else if (name.local == "abstractNumId" && m_num) {
        auto& target = m_nums[*m_num];
        auto value = read_unsigned<std::uint32_t>(attributes.get("val"));
        // The first readable target wins, even when the same numId appears again, because
        // try_emplace above keeps the existing entry.
        if (value && !target) target = value;
    }
}

void NumberingReader::on_end(const XmlName& name) {
    if (name.local != "abstractNum") return;
    // Stored only at the end tag, since any level inside the definition may still set the flag; a
    // definition without a readable id is dropped.
    if (m_abstract) m_bullets[*m_abstract] = m_bullet;
    m_in_abstract = false;
}

ListTable NumberingReader::table() const {
    ListTable table;
    for (const auto& [num, abstract] : m_nums) {
        auto bullet = abstract ? m_bullets.find(*abstract) : m_bullets.end();
        // An instance with no target, or one pointing at an undefined abstract id, counts as
        // ordered.
        table[num] = !(bullet != m_bullets.end() && bullet->second);
    }
    return table;
}

} // namespace quillmoor::previews::office
