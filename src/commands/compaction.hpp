#pragma once

namespace quillmoor {
class CommandRegistry;
}

namespace quillmoor::commands {

// Adds "get_compaction_estimate" (what a compaction would win and need) and
// "compact_database" (starts one on its own thread and answers null at once;
// its course and outcome arrive as events). State: "db" and the event sink
// ("app", a std::shared_ptr<events::EventEmitter>).
void register_compaction_commands(CommandRegistry& registry);

} // namespace quillmoor::commands
