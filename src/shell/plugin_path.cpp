// The "path" plugin: the user's own folders (documents, desktop, downloads),
// which the welcome offers as one-click sources.
#include <array>

#include <fmt/format.h>

#include "platform/user_folders.hpp"
#include "shell/plugin_commands.hpp"

namespace quillmoor::shell {

namespace {

using platform::user_folders::UserFolder;

struct NamedFolder {
    std::string_view name;
    UserFolder kind;
};

// The names are the exact words the page sends; a new folder needs a row here and a matching count
// in the array type.
constexpr std::array<NamedFolder, 3> FOLDERS{{
    {"document", UserFolder::Documents},
    {"desktop", UserFolder::Desktop},
    {"download", UserFolder::Downloads},
}};

// The pointer refers to the static table, so it stays valid and must not be freed. Matching is
// exact: "download" is found, "downloads" gives null.
const NamedFolder* named_folder(std::string_view name) {
    for (const auto& folder : FOLDERS)
        if (folder.name == name) return &folder;
    return nullptr;
}

// Two failures are kept apart: a name outside the table is an unknown directory, while a known
// name for which the platform finds no folder is reported as unresolved.
void resolve_directory(const CommandCall& call, PluginHost&, Responder respond) {
    auto name = call.arg<std::string>("directory");
    if (!name) return respond(std::unexpected(name.error()));
    const NamedFolder* folder = named_folder(*name);
    if (!folder) return respond(std::unexpected(fmt::format("Unknown directory '{}'", *name)));
    auto path = platform::user_folders::find(folder->kind);
    if (!path) return respond(std::unexpected(fmt::format("Failed to resolve directory: no {} folder", *name)));
    respond(path->string());
}

} // namespace

void add_path_plugin(PluginCommands& table) { table.add("plugin:path|resolve_directory", resolve_directory); }

} // namespace quillmoor::shell
