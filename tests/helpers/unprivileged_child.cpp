/*
 * Runs a function in a forked child without root rights and brings its text back through a pipe.
 * Failures to set up or to exit properly come back as text in the same report.
 */
#include "helpers/unprivileged_child.hpp"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillmoor::testing {

namespace {

std::string run_as_nobody(const std::function<std::string()>& body) {
    // The groups go first: after setuid the process may no longer change them.
    if (::setgroups(0, nullptr) != 0 || ::setgid(NOGROUP) != 0 || ::setuid(NOBODY) != 0)
        return "cannot drop privileges";
    return body();
}

std::string read_all(int fd) {
    std::string out;
    char buffer[512];
    // Ends when each write end is closed, which is why the parent closes its own before reading.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    return out;
}

} // namespace

std::string report_from_unprivileged_child(const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return "cannot make a pipe";
    pid_t child = ::fork();
    if (child < 0) return "cannot fork";
    if (child == 0) {
        ::close(fds[0]);
        std::string report = run_as_nobody(body);
        [[maybe_unused]] auto written = ::write(fds[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    // Read before waiting: a report larger than the pipe's buffer would otherwise block the
    // child's write, and both would wait forever.
    std::string report = read_all(fds[0]);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) report += "the child did not exit cleanly";
    return report;
}

} // namespace quillmoor::testing
