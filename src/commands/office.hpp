#pragma once

// The preview pane's text of Word documents, presentations and spreadsheets.

namespace quillmoor {
class CommandRegistry;
}

namespace quillmoor::commands {

// Adds "extract_document_text", "extract_enriched_document_text",
// "extract_presentation_text" and "extract_spreadsheet_preview"; each reads
// its file on the blocking pool.
void register_office_commands(CommandRegistry& registry);

} // namespace quillmoor::commands
