#include "previews/office/document_text.hpp"

#include <algorithm>

#include "previews/office/office_package.hpp"
#include "previews/office/paragraph_text.hpp"
#include "previews/office/size_guard.hpp"
#include "support/utf8.hpp"

namespace quillmoor::previews::office {

namespace {

constexpr std::string_view SEPARATOR = "\n\n";

// Joins paragraphs with blank lines while keeping only the bytes the cut can
// use (a few past the limit, to find the character boundary), so a document
// of any length is previewed in bounded memory.
class JoinedText {
public:
    explicit JoinedText(std::uint64_t limit)
        : m_keep(limit > UINT64_MAX - 4 ? UINT64_MAX : limit + 4), m_limit(limit) {}

    void add(std::string_view paragraph) {
        if (m_count++ > 0) append(SEPARATOR);
        append(paragraph);
    }

    DocumentPreviewResponse response() {
        bool truncated = m_total > m_limit;
        if (truncated)
            m_kept.resize(support::utf8::floor_char_boundary(
                m_kept, static_cast<std::size_t>(std::min<std::uint64_t>(m_limit, m_kept.size()))));
        return {std::move(m_kept), truncated, m_count};
    }

private:
    void append(std::string_view piece) {
        m_total += piece.size();
        if (m_kept.size() < m_keep)
            m_kept.append(piece.substr(
                0, static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), m_keep - m_kept.size()))));
    }

    std::uint64_t m_keep, m_limit;
    std::uint64_t m_total = 0, m_count = 0;
    std::string m_kept;
};

} // namespace

void to_json(nlohmann::ordered_json& j, const DocumentPreviewResponse& response) {
    j = nlohmann::ordered_json{{"content", response.content},
                               {"truncated", response.truncated},
                               {"totalParagraphs", response.total_paragraphs}};
}

std::expected<DocumentPreviewResponse, std::string> document_text_blocking(const std::string& path,
                                                                           std::optional<std::uint64_t> max_bytes) {
    auto package = open_office_package(path, DOCUMENT_SIZE_LIMIT, "Document", "document");
    if (!package) return std::unexpected(package.error());
    auto member = package->find("word/document.xml");
    if (!member) return std::unexpected(std::string(MISSING_DOCUMENT_PART));
    JoinedText joined(max_bytes.value_or(DEFAULT_PREVIEW_TEXT_BYTES));
    ParagraphText reader([&](std::string_view paragraph) { joined.add(paragraph); });
    if (auto read = read_member_xml(*member, reader); !read)
        return std::unexpected("Cannot read document content: " + read.error());
    reader.finish();
    // A part that breaks off before any text is a document that could not
    // be read, not an empty one.
    auto response = joined.response();
    if (response.total_paragraphs == 0 && reader.malformed())
        return std::unexpected("Cannot read document content: " + *reader.malformed());
    return response;
}

} // namespace quillmoor::previews::office
