/*
 * Decides which names may be used on a drive or on disk, and where a whole folder lands. The
 * keep-both searches feed candidate names through first_free, each with its own test of what
 * counts as taken. resolve_cloud_folder_dest combines the lookups, the folder search and
 * create_folder: it looks for the folder first, then acts on the user's choice, and creates a
 * folder only when none is reused. The plain string checks at the top need no drive and can be
 * called at any time.
 */
#include "operations/cloud/names.hpp"

#include <array>
#include <functional>

#include <fmt/format.h>

#include "operations/cloud/items.hpp"
#include "operations/cloud/lookups.hpp"
#include "operations/conflict.hpp"
#include "persistence/files/lookups.hpp"
#include "persistence/files/sources.hpp"
#include "support/log.hpp"
#include "support/runtime.hpp"

namespace quillmoor::operations::cloud {

namespace {

// Passed to the candidate makers as their limit, so that a crowded folder cannot keep the search,
// with its drive call per name, going on and on.
constexpr std::uint32_t MAX_CANDIDATES = 100;

// The candidates in order until `taken` says one is free; a failing test
// ends the walk with its message.
asio::awaitable<Outcome<std::string>> first_free(conflict::Candidates candidates, const std::string& name,
                                                 std::function<asio::awaitable<Outcome<bool>>(std::string)> taken) {
    // Tests run one at a time and stop at the first free name: if two candidates are taken and the
    // third is free, the third is returned and no more are tested. Running out of candidates is a
    // failure, not a fallback to `name`.
    while (auto candidate = candidates.next()) {
        CO_TRY_ASSIGN(bool used, co_await taken(*candidate));
        if (!used) co_return *candidate;
    }
    co_return std::unexpected(fmt::format("Could not find an unused name for '{}' at the destination", name));
}

} // namespace

bool is_provider_ignored_name(std::string_view name) {
    std::string lower(name);
    // Folded by hand so the result does not depend on the locale; bytes outside A to Z are left
    // alone. "Thumbs.db" becomes "thumbs.db" and matches the list.
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    static const std::array<std::string_view, 6> IGNORED = {"icon\r",    ".dropbox",    ".ds_store",
                                                            "thumbs.db", "desktop.ini", ".dropbox.attr"};
    for (std::string_view ignored : IGNORED)
        if (lower == ignored) return true;
    return lower.size() >= 2 && lower.starts_with("~$");
}

// Gives one spelling for the same place, so that catalogue lookups match. For "a.txt", the folders
// "/Docs/" and "Docs" both give "/Docs/a.txt", while "", "/" and "root" all give "/a.txt".
std::string cloud_index_path(std::string_view folder_path, std::string_view name) {
    while (!folder_path.empty() && folder_path.back() == '/') folder_path.remove_suffix(1);
    if (folder_path.empty() || folder_path == "root") return fmt::format("/{}", name);
    if (folder_path.front() == '/') return fmt::format("{}/{}", folder_path, name);
    return fmt::format("/{}/{}", folder_path, name);
}

// Only the exact names "." and ".." are refused, so "..." and ".profile" pass. A NUL would cut the
// path short in system calls that take C strings.
bool is_safe_segment(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::optional<std::string_view> local_name_refusal(std::string_view name) {
    if (!is_safe_segment(name)) return "the provider sent a name that is not a single file name";
    // Counts bytes, not characters: 255 ASCII letters pass, but 128 letters of two UTF-8 bytes
    // each make 256 and are refused.
    if (name.size() > LONGEST_LOCAL_NAME) return "the name is longer than the 255 bytes a local file name may hold";
    return std::nullopt;
}

asio::awaitable<Outcome<std::string>> unique_keep_both_name(support::Runtime& runtime,
                                                            const persistence::store::Database& db,
                                                            std::string account_id, ItemRef parent, std::string name,
                                                            CloudProvider provider) {
    auto lookup = [&db, account_id, provider] {
        return persistence::files::get_source_id_for_cloud_account(db, account_id, provider);
    };
    std::optional<std::int64_t> source_id = co_await runtime.run_blocking(std::move(lookup));
    // Captures this coroutine's locals by reference, which holds because first_free is awaited to
    // its end before they go.
    auto taken = [&](std::string candidate) -> asio::awaitable<Outcome<bool>> {
        // The catalogue is asked first, as a hit there spares the drive call. A name counts as
        // taken if either side has it; an account without a source is checked on the drive alone.
        if (source_id) {
            auto in_index = [&db, id = *source_id, path = cloud_index_path(parent.path, candidate)] {
                return persistence::files::file_exists_in_index(db, id, path);
            };
            if (co_await runtime.run_blocking(std::move(in_index))) co_return true;
        }
        co_return co_await file_exists_in_folder(runtime, account_id, parent, candidate, provider);
    };
    co_return co_await first_free(conflict::keep_both_candidates(name, MAX_CANDIDATES), name, taken);
}

asio::awaitable<Outcome<std::string>> unique_keep_both_folder_name(support::Runtime& runtime, std::string account_id,
                                                                   ItemRef parent, std::string name,
                                                                   CloudProvider provider) {
    // The catalogue is not consulted for folders; a name is free as soon as the drive has no entry
    // under it, file or folder.
    auto taken = [&](std::string candidate) -> asio::awaitable<Outcome<bool>> {
        co_return co_await folder_exists_in_folder(runtime, account_id, parent, candidate, provider);
    };
    co_return co_await first_free(conflict::candidates_from(name, "", MAX_CANDIDATES), name, taken);
}

asio::awaitable<FolderDestOutcome> resolve_cloud_folder_dest(support::Runtime& runtime, std::string account_id,
                                                             ItemRef parent, std::string name,
                                                             std::optional<types::ResolutionChoice> choice,
                                                             CloudProvider provider) {
    using types::ResolutionChoice;
    auto existing = co_await get_folder_metadata_if_exists(runtime, account_id, parent, name, provider);
    // Also covers a file holding the name, which therefore fails before any choice is considered,
    // Replace and Skip included.
    if (!existing) co_return existing.error();
    std::string target_name = name;
    if (*existing) {
        if (choice == ResolutionChoice::Replace) co_return FolderDestination{**existing, false};
        if (choice == ResolutionChoice::Skip) co_return SkipFolder{};
        // Without a choice, an empty folder can be taken over quietly, but one with contents is
        // reported as FolderNotEmpty and nothing is changed.
        if (!choice) {
            auto children = co_await list_folder_children(runtime, account_id, **existing, provider);
            if (!children) co_return children.error();
            if (!children->empty()) co_return FolderNotEmpty{};
            support::log::get("quillmoor_lib::operations::cloud")
                ->info("Reusing existing empty folder: {}", (*existing)->path);
            co_return FolderDestination{**existing, true};
        }
        // Reached only with a choice other than Replace or Skip: the existing folder stays as it
        // is and a new one is made under a free name.
        auto free = co_await unique_keep_both_folder_name(runtime, account_id, parent, name, provider);
        if (!free) co_return free.error();
        target_name = *free;
    }
    auto made = co_await create_folder(runtime, account_id, parent, target_name, provider);
    if (!made) co_return made.error();
    co_return FolderDestination{*std::move(made), true};
}

} // namespace quillmoor::operations::cloud
