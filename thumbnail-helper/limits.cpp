/*
 * Sets soft limits on the process's CPU time and address space. The signal handler goes in first,
 * so that reaching the CPU limit ends in a message and exit status 1.
 */
#include "limits.hpp"

#include <csignal>
#include <cstdint>

#include <sys/resource.h>
#include <unistd.h>

namespace vistrel {

namespace {

constexpr rlim_t CPU_SECONDS = 30;
constexpr rlim_t ADDRESS_SPACE_BYTES = rlim_t{2} * 1024 * 1024 * 1024;

// Runs in signal context, so it uses only write and _exit, which are async-signal-safe.
void on_cpu_limit(int) {
    static const char message[] = "timed out\n";
    (void)!::write(STDERR_FILENO, message, sizeof message - 1);
    ::_exit(1);
}

// Lowers a limit, never raises it past what the parent already set.
void lower_limit(int resource, rlim_t wanted) {
    struct rlimit current {};
    if (::getrlimit(resource, &current) != 0) return;
    rlim_t value = current.rlim_max == RLIM_INFINITY || wanted < current.rlim_max ? wanted : current.rlim_max;
    // The hard limit is passed back unchanged.
    struct rlimit next {
        value, current.rlim_max
    };
    ::setrlimit(resource, &next);
}

} // namespace

void apply_resource_limits() {
    std::signal(SIGXCPU, on_cpu_limit);
    lower_limit(RLIMIT_CPU, CPU_SECONDS);
    lower_limit(RLIMIT_AS, ADDRESS_SPACE_BYTES);
}

} // namespace vistrel
