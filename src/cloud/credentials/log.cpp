/*
 * Fetches the module's logger once, on first use, and hands out that instance.
 */
#include "cloud/credentials/log.hpp"

#include "support/log.hpp"

namespace quillmoor::cloud::credentials {

spdlog::logger& logger() {
    static auto instance = support::log::get("quillmoor_lib::cloud::credentials");
    return *instance;
}

} // namespace quillmoor::cloud::credentials
