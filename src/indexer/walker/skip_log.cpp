/*
 * Provides the walker's shared logger, created on the first call and kept in a static, and the
 * warning SkipCounter gives when a kind passes its limit.
 */
#include "indexer/walker/skip_log.hpp"

#include "support/log.hpp"

namespace quillmoor::indexer::walker {

spdlog::logger& walker_log() {
    static auto logger = support::log::get("quillmoor_lib::indexer::walker");
    return *logger;
}

void log_skip_suppression_notice(std::string_view kind) {
    walker_log().warn("walk: more than {} {} entries — suppressing further per-entry messages; the exact total is "
                      "logged when the walk finishes",
                      SKIP_MESSAGE_LIMIT, kind);
}

} // namespace quillmoor::indexer::walker
