#pragma once

// The preview pane's local files: the beginning of text files, local copies
// of remote files in "preview-temp" and their removal, and shell thumbnails
// through the `vistrel` helper.

namespace quillmoor {
class CommandRegistry;
}

namespace quillmoor::commands {

// Adds "read_text_file_preview", "download_cloud_file_for_preview",
// "cleanup_preview_temp_files" and "generate_shell_thumbnail".
void register_preview_commands(CommandRegistry& registry);

} // namespace quillmoor::commands
