#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "support/error.hpp"

// Running a helper program as a child process with a time limit. The child
// gets pipes for its standard streams and none of our other descriptors; it is
// always reaped, and killed first when it runs past its limit.
namespace quillmoor::platform::child {

// How a child's run ended.
enum class Ending { Exited, Signalled, TimedOut };

struct ChildRun {
    Ending ending = Ending::Exited;
    int code = 0;       // exit status, or the signal number
    std::string output; // standard output, at most OUTPUT_LIMIT bytes kept
    std::string errors; // standard error, likewise
};

// Bytes kept of each output stream; the rest is read and dropped.
inline constexpr std::size_t OUTPUT_LIMIT = 1024 * 1024;

// Starts `program` (a path, not searched) with `args` (argv[1..]) and waits at
// most `limit` for it to end and close its output. Fails only when the child
// cannot be started; the error's message is the system's text.
support::Result<ChildRun> run_child(const std::string& program, const std::vector<std::string>& args,
                                    std::chrono::milliseconds limit);

} // namespace quillmoor::platform::child
