#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "previews/office/xml_reader.hpp"

namespace quillmoor::previews::office {

// Numbering id → ordered (numbered) or not (bulleted), from "word/numbering.xml".
using ListTable = std::unordered_map<std::uint32_t, bool>;

// An unsigned decimal number with an optional leading "+", digits only.
template <class T> std::optional<T> read_unsigned(std::optional<std::string_view> text);

// Reads the abstract numbering definitions and the numbering instances that
// point at them; an abstract definition with any "bullet" level makes its
// instances unordered, everything else counts as ordered.
class NumberingReader final : public XmlHandler {
public:
    void on_start(const XmlName& name, const XmlAttributes& attributes) override;
    void on_end(const XmlName& name) override;
    void on_text(std::string_view) override {}
    ListTable table() const;

private:
    std::unordered_map<std::uint32_t, bool> m_bullets;                      // abstract id → bullet
    std::unordered_map<std::uint32_t, std::optional<std::uint32_t>> m_nums; // num id → abstract id
    std::optional<std::uint32_t> m_abstract;
    std::optional<std::uint32_t> m_num;
    bool m_in_abstract = false;
    bool m_bullet = false;
};

} // namespace quillmoor::previews::office
