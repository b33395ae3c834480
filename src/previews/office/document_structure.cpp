/*
 * Reads the main part of a .docx into paragraphs of formatted runs in one streaming pass. The list
 * table is loaded first, because a paragraph's style is settled while the main part is still being
 * read. `StructureReader` holds one paragraph and one run in progress, with flags for the elements
 * it is inside. Each finished paragraph is kept whole, skipped as blank, or ends the reading, and
 * `take` then moves the answer out.
 */
#include "previews/office/document_structure.hpp"

#include <algorithm>

#include "previews/office/document_text.hpp"
#include "previews/office/heading_style.hpp"
#include "previews/office/numbering.hpp"
#include "previews/office/office_package.hpp"
#include "previews/office/size_guard.hpp"
#include "support/json.hpp"
#include "support/utf8.hpp"

namespace quillmoor::previews::office {

namespace {

// What `pPr` has said about the paragraph so far.
struct PendingStyle {
    // Heading and outline are kept apart so that the heading style wins whichever element comes
    // first. Both are 1-based, while `list_level` counts from 0.
    std::optional<std::uint8_t> heading, outline, list_level;
    std::optional<std::uint32_t> numbering;
};

// What one paragraph and one run take in the answer's JSON besides the run
// texts, at most: {"runs":[…],"style":{"type":"listItem","ordered":false,
// "level":255}} and {"text":"…","formatting":{"bold":false,…}}, with commas.
constexpr std::uint64_t PARAGRAPH_JSON_BYTES = 70;
constexpr std::uint64_t RUN_JSON_BYTES = 75;

// The element's mere presence turns the flag on, so a missing "val" counts as true: <w:b/> is
// bold, <w:b w:val="0"/> is not.
bool flag_on(const XmlAttributes& attributes) {
    auto value = attributes.get("val");
    return !(value == "0" || value == "false");
}

// One pass over the main part (see the formatted view's reading rules):
// paragraphs and runs under the w prefix, style decided at the end of pPr,
// reading stopped when the next paragraph would pass the byte limit.
class StructureReader final : public XmlHandler {
public:
    StructureReader(const ListTable& lists, std::uint64_t limit)
        : m_lists(lists), m_limit(limit), m_written_limit(answer_json_limit(limit)) {}

    // The order of the branches matters. Inside pPr each element other than p and pPr goes to
    // `paragraph_property`, so the rPr found there, which formats the paragraph mark, is not taken
    // for a run's formatting.
    void on_start(const XmlName& name, const XmlAttributes& attributes) override {
        if (name.is("p", "w"))
            begin_paragraph();
        else if (name.is("pPr", "w") && m_in_paragraph)
            m_in_properties = true;
        else if (m_in_properties)
            paragraph_property(name, attributes);
        else if (name.is("r", "w") && m_in_paragraph)
            begin_run();
        else if (name.is("rPr", "w") && m_in_run)
            m_in_run_properties = true;
        else if (m_in_run_properties)
            run_property(name, attributes);
        else if (name.is("t", "w") && m_in_run)
            m_in_text = true;
    }

    void on_end(const XmlName& name) override {
        if (name.local == "numPr")
            m_in_numbering = false;
        else if (name.local == "pPr" && m_in_properties)
            decide_style();
        else if (name.local == "rPr")
            m_in_run_properties = false;
        else if (name.local == "t")
            m_in_text = false;
        else if (name.local == "r" && m_in_run)
            end_run();
        else if (name.is("p", "w") && m_in_paragraph)
            end_paragraph();
    }

    void on_text(std::string_view text) override {
        // Appending joins the text of several t elements in one run, and text that arrives in
        // pieces.
        if (m_in_text) m_run.text.append(text);
    }

    // The truncated flag doubles as the stop signal, so setting it in `end_paragraph` is all it
    // takes to end the pass.
    bool wants_stop() const override { return m_response.truncated; }
    void on_malformed(std::string_view message) override { m_malformed = std::string(message); }

    // The parser's message when the part broke off.
    const std::optional<std::string>& malformed() const { return m_malformed; }
    bool empty() const { return m_response.paragraphs.empty(); }

    // Empties the reader, so it has to be the last call, after `empty` and `malformed` have been
    // asked. The total counts the kept paragraphs only.
    EnrichedDocumentPreviewResponse take() {
        m_response.total_paragraphs = m_response.paragraphs.size();
        return std::move(m_response);
    }

private:
    void begin_paragraph() {
        m_paragraph = DocxParagraph{};
        m_pending = PendingStyle{};
        m_in_paragraph = true;
    }

    void paragraph_property(const XmlName& name, const XmlAttributes& attributes) {
        if (name.local == "pStyle") {
            // A style that is no heading leaves this unset, which lets an outline level decide
            // instead.
            m_pending.heading = attributes.get("val") ? parse_heading_style(*attributes.get("val")) : std::nullopt;
        } else if (name.local == "outlineLvl") {
            // The file counts outline levels from 0 and the answer from 1 to 6: 0 becomes 1, and 8
            // becomes 9, then 6. The sum is an int, so even 255 cannot wrap.
            if (auto n = read_unsigned<std::uint8_t>(attributes.get("val")))
                m_pending.outline = static_cast<std::uint8_t>(std::min(*n + 1, 6));
        } else if (name.local == "numPr") {
            m_in_numbering = true;
        } else if (name.local == "ilvl" && m_in_numbering) {
            m_pending.list_level = read_unsigned<std::uint8_t>(attributes.get("val"));
        } else if (name.local == "numId" && m_in_numbering) {
            auto id = read_unsigned<std::uint32_t>(attributes.get("val"));
            // An unreadable id clears the numbering. Id 0 means "no list" in the format and so is
            // never stored.
            if (!id)
                m_pending.numbering.reset();
            else if (*id != 0)
                m_pending.numbering = id;
        }
    }

    // Runs at the end of pPr, when its elements have all been seen in whatever order. A heading
    // that is also numbered stays a heading, and a paragraph with neither keeps the default, body
    // text.
    void decide_style() {
        using Kind = DocxParagraphStyle::Kind;
        if (auto level = m_pending.heading ? m_pending.heading : m_pending.outline) {
            m_paragraph.style = {Kind::Heading, *level, false};
        } else if (m_pending.numbering) {
            auto entry = m_lists.find(*m_pending.numbering);
            // An id the table lacks makes an unordered item, and a missing level means 0, the
            // outermost.
            m_paragraph.style = {Kind::ListItem, m_pending.list_level.value_or(0),
                                 entry != m_lists.end() && entry->second};
        }
        m_in_properties = false;
    }

    void begin_run() {
        m_run = DocxRun{};
        m_in_run = true;
    }

    void run_property(const XmlName& name, const XmlAttributes& attributes) {
        if (name.local == "b" && flag_on(attributes))
            m_run.formatting.bold = true;
        else if (name.local == "i" && flag_on(attributes))
            m_run.formatting.italic = true;
        else if (name.local == "u" && attributes.get("val") != "none")
            m_run.formatting.underline = true;
    }

    void end_run() {
        // Keeps the promise that a run's text is never empty.
        if (!m_run.text.empty()) m_paragraph.runs.push_back(std::move(m_run));
        m_run = DocxRun{};
        m_in_run = false;
    }

    // Accepts or refuses the paragraph as a whole. With a limit of 10 bytes and 6 already kept,
    // one of 4 bytes fits, while one of 5 makes 11, is dropped and stops the reading.
    void end_paragraph() {
        m_in_paragraph = false;
        // A paragraph without runs is blank as well, since `all_of` is true for an empty range.
        // Blank paragraphs use up none of the limits.
        bool blank = std::all_of(m_paragraph.runs.begin(), m_paragraph.runs.end(),
                                 [](const DocxRun& run) { return support::utf8::trim_white_space(run.text).empty(); });
        if (blank) return;
        // The sums are made in locals and stored only on acceptance, so the members always
        // describe exactly the paragraphs kept.
        std::uint64_t total = m_bytes, written = m_written + PARAGRAPH_JSON_BYTES;
        for (const auto& run : m_paragraph.runs) {
            total += run.text.size();
            written += RUN_JSON_BYTES + support::json::written_string_bytes(run.text);
        }
        // Tested before adding, so a document of exactly 50,000 non-blank paragraphs is not marked
        // truncated; the next one sets the flag.
        if (total > m_limit || written > m_written_limit || m_response.paragraphs.size() >= MAX_PREVIEW_PARAGRAPHS) {
            m_response.truncated = true;
            return;
        }
        m_bytes = total;
        m_written = written;
        m_response.paragraphs.push_back(std::move(m_paragraph));
    }

    // Held by reference: the table must outlive the reader.
    const ListTable& m_lists;
    std::uint64_t m_limit, m_written_limit;
    std::uint64_t m_bytes = 0, m_written = 0; // run text, and the paragraphs' JSON
    std::optional<std::string> m_malformed;
    EnrichedDocumentPreviewResponse m_response;
    DocxParagraph m_paragraph;
    DocxRun m_run;
    PendingStyle m_pending;
    bool m_in_paragraph = false, m_in_properties = false, m_in_numbering = false;
    bool m_in_run = false, m_in_run_properties = false, m_in_text = false;
};

// A missing, unreadable or malformed numbering part leaves the table as far as it got.
ListTable read_list_table(const ZipPackage& package) {
    auto member = package.find("word/numbering.xml");
    if (!member) return {};
    NumberingReader reader;
    (void)read_member_xml(*member, reader);
    return reader.table();
}

} // namespace

std::uint64_t answer_json_limit(std::uint64_t max_bytes) {
    // Checks before multiplying, so a huge limit becomes the largest value instead of wrapping to
    // a small one. The default of 1,048,576 gives 3,145,728.
    constexpr std::uint64_t most = UINT64_MAX - STRUCTURE_JSON_ALLOWANCE;
    return max_bytes > most / 2 ? UINT64_MAX : 2 * max_bytes + STRUCTURE_JSON_ALLOWANCE;
}

std::expected<EnrichedDocumentPreviewResponse, std::string>
enriched_document_text_blocking(const std::string& path, std::optional<std::uint64_t> max_bytes) {
    auto package = open_office_package(path, DOCUMENT_SIZE_LIMIT, "Document", "document");
    if (!package) return std::unexpected(package.error());
    ListTable lists = read_list_table(*package);
    auto member = package->find("word/document.xml");
    if (!member) return std::unexpected(std::string(MISSING_DOCUMENT_PART));
    StructureReader reader(lists, max_bytes.value_or(DEFAULT_PREVIEW_TEXT_BYTES));
    // A failed read is always an error, whereas malformed XML is one only if no paragraph was
    // kept; otherwise the paragraphs read so far are the answer.
    if (auto read = read_member_xml(*member, reader); !read)
        return std::unexpected("Cannot read document content: " + read.error());
    // A part that breaks off before any paragraph is a document that could
    // not be read, not an empty one.
    if (reader.empty() && reader.malformed())
        return std::unexpected("Cannot read document content: " + *reader.malformed());
    return reader.take();
}

} // namespace quillmoor::previews::office
