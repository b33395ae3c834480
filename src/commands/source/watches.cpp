#include "commands/source/watches.hpp"

#include "support/log.hpp"

namespace quillmoor::commands::source {

namespace {

auto logger() { return support::log::get(LOG_TARGET); }

} // namespace

void watch_source_folder(const SourceWork&, std::int64_t source_id, const std::string&,
                         const std::vector<std::string>&) {
    logger()->debug("No folder watcher in this build; source {} is not watched", source_id);
}

void unwatch_source_folder(const SourceWork&, std::int64_t source_id) {
    logger()->debug("No folder watcher in this build; nothing to unwatch for source {}", source_id);
}

asio::awaitable<void> register_search_root(const SourceWork&, std::int64_t source_id, const std::string&) {
    logger()->debug("No content search in this build; source {} is not registered for search", source_id);
    co_return;
}

asio::awaitable<void> remove_search_root(const SourceWork&, std::int64_t source_id) {
    logger()->debug("No content search in this build; nothing to remove from search for source {}", source_id);
    co_return;
}

} // namespace quillmoor::commands::source
