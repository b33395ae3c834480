#pragma once

namespace quillmoor {
class CommandRegistry;
}

namespace quillmoor::commands {

// Adds the ten tag commands ("get_tags", "get_tags_with_counts",
// "get_file_tags", "get_tag_filter_mode", "create_tag", "rename_tag",
// "delete_tag", "apply_tags", "remove_tags", "set_tag_filter_mode"). They
// take the catalogue as shared state "db" and send no events.
void register_tag_commands(CommandRegistry& registry);

} // namespace quillmoor::commands
