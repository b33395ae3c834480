#pragma once

#include <functional>
#include <string>

#include <sys/types.h>

namespace quillmoor::testing {

// Root may read every folder and start any number of threads, so tests of
// what an ordinary user meets run as this user in a child process.
inline constexpr uid_t NOBODY = 65534;
inline constexpr gid_t NOGROUP = 65534;

// Forks; the child becomes NOBODY, runs `body` and sends back what it
// reports ("" when everything was as expected). A child that cannot drop
// its privileges or does not exit cleanly says so in the report.
std::string report_from_unprivileged_child(const std::function<std::string()>& body);

} // namespace quillmoor::testing
