#pragma once

// The small XML parts of a workbook package, read into plain tables.

#include <string>
#include <unordered_map>
#include <vector>

#include "previews/office/xml_reader.hpp"
#include "previews/sheets/number_formats.hpp"
#include "previews/sheets/shared_strings.hpp"

namespace quillmoor::previews::sheets {

// Relationship id → target, from a ".rels" part.
class RelationshipsReader final : public office::XmlHandler {
public:
    void on_start(const office::XmlName& name, const office::XmlAttributes& attributes) override;
    void on_end(const office::XmlName&) override {}
    void on_text(std::string_view) override {}
    std::unordered_map<std::string, std::string> targets;
};

// Sheet names with their relationship ids, and the date system, from workbook.xml.
class WorkbookPartReader final : public office::XmlHandler {
public:
    void on_start(const office::XmlName& name, const office::XmlAttributes& attributes) override;
    void on_end(const office::XmlName&) override {}
    void on_text(std::string_view) override {}
    std::vector<std::pair<std::string, std::string>> sheets; // name, relationship id
    bool date_1904 = false;
};

// The shared string table: the text of each `si` the picks want, phonetic
// runs left out. The others are counted, never held; the reading stops past
// the last one wanted.
class SharedStringsReader final : public office::XmlHandler {
public:
    explicit SharedStringsReader(SharedStringPicks& picks) : m_picks(picks) {}
    void on_start(const office::XmlName& name, const office::XmlAttributes& attributes) override;
    void on_end(const office::XmlName& name) override;
    void on_text(std::string_view text) override;
    bool wants_stop() const override { return m_picks.past_last(m_index); }

private:
    SharedStringPicks& m_picks;
    std::uint64_t m_index = 0; // of the current or next item
    std::string m_current;
    bool m_in_item = false, m_in_text = false, m_wanted = false;
    int m_phonetic_depth = 0;
};

// Custom number formats and the number format of each cell style.
class StylesReader final : public office::XmlHandler {
public:
    void on_start(const office::XmlName& name, const office::XmlAttributes& attributes) override;
    void on_end(const office::XmlName& name) override;
    void on_text(std::string_view) override {}
    DateStyles styles;

private:
    bool m_in_cell_styles = false;
};

// A true attribute value: "1" or "true".
bool xml_true(std::optional<std::string_view> value);

} // namespace quillmoor::previews::sheets
