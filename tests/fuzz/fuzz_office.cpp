// Previews arbitrary Word documents (as text and with their structure) and
// presentations: no crash, and answers within their bounds — the text limit,
// the paragraphs and JSON bytes of the structured answer, the slides asked for.

#include "fuzz_support.hpp"
#include "previews/office/document_structure.hpp"
#include "previews/office/document_text.hpp"
#include "previews/office/presentation.hpp"

using namespace quillmoor;
using fuzzing::require;
namespace office = previews::office;

namespace {

constexpr std::uint64_t TEXT_LIMIT = 4096;
constexpr std::uint64_t SLIDES = 3;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto [choice, bytes] = fuzzing::split_variant(data, size);
    fuzzing::CaseFolder folder;
    if (choice % 2 == 0) {
        auto path = folder.write("in.docx", bytes);
        if (auto text = office::document_text_blocking(path, TEXT_LIMIT)) require(text->content.size() <= TEXT_LIMIT);
        if (auto structured = office::enriched_document_text_blocking(path, TEXT_LIMIT)) {
            require(structured->paragraphs.size() <= office::MAX_PREVIEW_PARAGRAPHS);
            require(nlohmann::ordered_json(*structured).dump().size() <= office::answer_json_limit(TEXT_LIMIT) + 64);
        }
    } else {
        auto path = folder.write("in.pptx", bytes);
        if (auto deck = office::presentation_text_blocking(path, SLIDES)) {
            require(deck->slides.size() <= SLIDES && deck->slides.size() <= deck->total_slides);
            (void)nlohmann::ordered_json(*deck).dump();
        }
    }
    return 0;
}
