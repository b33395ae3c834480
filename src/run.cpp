/*
 * Writes the start to the log and returns status 1, as the relay entry does; a log file that
 * cannot be opened is reported on stderr without ending the run.
 */
#include "run.hpp"

#include <cstdio>

#include "support/log.hpp"

namespace quillmoor {

int run(int, char**) {
    if (auto opened = support::log::open_log_file(support::log::default_log_path()); !opened)
        std::fprintf(stderr, "%s\n", opened.error().message.c_str());
    support::log::get("quillmoor_lib::run")->info("run: starting");
    std::fprintf(stderr, "The desktop window is not built yet.\n");
    return 1;
}

int run_mcp_relay() {
    std::fprintf(stderr, "The MCP relay is not built yet.\n");
    return 1;
}

} // namespace quillmoor
