/*
 * Answers the preview commands for documents, presentations and spreadsheets. Each handler unpacks
 * its arguments and passes a closure to preview_task, which runs the extractor and turns its
 * result or its exception into the command's answer. The handlers keep no state between calls, and
 * a bad argument ends a call before the file is touched.
 */
#include "commands/office.hpp"

#include <exception>

#include "commands/answer.hpp"
#include "commands/command_registry.hpp"
#include "previews/office/document_structure.hpp"
#include "previews/office/document_text.hpp"
#include "previews/office/presentation.hpp"
#include "previews/sheets/spreadsheet_preview.hpp"

namespace quillmoor::commands {

namespace {

namespace office = previews::office;
namespace sheets = previews::sheets;

// A preview that ends in an exception (memory running out, say) answers the
// task's failure instead of taking the runtime down.
template <class F> CommandOutput preview_task(const char* kind, F&& extract) {
    // The conversion by answer is inside the try as well, so an exception while the result is
    // being built is also caught. Only exceptions derived from std::exception are handled; the
    // kind starts the message, as in "Document preview task failed: ...".
    try {
        return answer(extract());
    } catch (const std::exception& e) {
        return std::unexpected(fmt::format("{} preview task failed: {}", kind, e.what()));
    }
}

CommandOutput extract_document_text(const CommandCall& call) {
    auto path = TRY(call.arg<std::string>("path"));
    // An empty limit is handed on as it is; no default is chosen at this level.
    auto max_bytes = TRY(call.arg<std::optional<std::uint64_t>>("maxBytes"));
    // Capturing by reference is sound because preview_task calls the closure before it returns.
    return preview_task("Document", [&] { return office::document_text_blocking(path, max_bytes); });
}

CommandOutput extract_enriched_document_text(const CommandCall& call) {
    auto path = TRY(call.arg<std::string>("path"));
    auto max_bytes = TRY(call.arg<std::optional<std::uint64_t>>("maxBytes"));
    // Uses the same "Document" label as the plain text command, so the failure text alone does not
    // tell the two apart.
    return preview_task("Document", [&] { return office::enriched_document_text_blocking(path, max_bytes); });
}

CommandOutput extract_presentation_text(const CommandCall& call) {
    auto path = TRY(call.arg<std::string>("path"));
    auto max_slides = TRY(call.arg<std::optional<std::uint64_t>>("maxSlides"));
    return preview_task("Presentation", [&] { return office::presentation_text_blocking(path, max_slides); });
}

CommandOutput extract_spreadsheet_preview(const CommandCall& call) {
    auto path = TRY(call.arg<std::string>("path"));
    auto max_rows = TRY(call.arg<std::optional<std::uint64_t>>("maxRows"));
    auto max_cols = TRY(call.arg<std::optional<std::uint64_t>>("maxCols"));
    // Rows and columns are limited independently; either limit may be empty while the other is
    // set.
    return preview_task("Spreadsheet", [&] { return sheets::spreadsheet_preview_blocking(path, max_rows, max_cols); });
}

} // namespace

void register_office_commands(CommandRegistry& registry) {
    registry.add_catalogue("extract_document_text", extract_document_text);
    registry.add_catalogue("extract_enriched_document_text", extract_enriched_document_text);
    registry.add_catalogue("extract_presentation_text", extract_presentation_text);
    registry.add_catalogue("extract_spreadsheet_preview", extract_spreadsheet_preview);
}

} // namespace quillmoor::commands
