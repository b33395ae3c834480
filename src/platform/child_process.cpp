/*
 * Runs a program with pipes on its standard streams and reports its output and how it ended.
 * run_child makes the pipes, spawns the child, drops the child's ends on our side, reads both
 * outputs until they close, waits on a pidfd and then reaps. Reading and waiting share one
 * deadline, so time used by the first is gone for the second.
 */
#include "platform/child_process.hpp"

#include <array>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/file_io.hpp"
#include "platform/sys.hpp"

extern char** environ;

namespace quillmoor::platform::child {

namespace {

using Clock = std::chrono::steady_clock;

// The code comes from errno for pipe2 but from the return value for posix_spawn, so it is passed
// in rather than read here.
support::Error start_error(int code) {
    return support::make_error(support::ErrorKind::Io, platform::sys::os_error_text(code), code);
}

struct Pipe {
    sys::Fd read, write;
};

support::Result<Pipe> make_pipe() {
    int fds[2];
    // Setting close-on-exec at creation leaves no moment in which a child started by another
    // thread could inherit a write end and hold the pipe open.
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(start_error(errno));
    return Pipe{sys::Fd(fds[0]), sys::Fd(fds[1])};
}

// The child's stdin, stdout and stderr; everything else of ours stays closed in it.
struct SpawnActions {
    posix_spawn_file_actions_t actions;
    SpawnActions(int in, int out, int err) {
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
        // File actions run in the order they were added. This one must stay last, because it
        // closes the original pipe descriptors that the dup2 actions copy from.
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

// The signals we block or ignore must not carry over into the helper.
struct SpawnAttributes {
    posix_spawnattr_t attributes;
    SpawnAttributes() {
        posix_spawnattr_init(&attributes);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        // Without these flags posix_spawn would ignore the mask and the default set prepared
        // above.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
};

support::Result<pid_t> spawn(const std::string& program, const std::vector<std::string>& args, int in, int out,
                             int err) {
    std::vector<char*> argv;
    // The pointers refer to the caller's strings, which outlive the spawn call. The cast only
    // satisfies the C signature.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    SpawnActions actions(in, out, err);
    SpawnAttributes attributes;
    pid_t pid = 0;
    int code = ::posix_spawn(&pid, program.c_str(), &actions.actions, &attributes.attributes, argv.data(), environ);
    if (code != 0) return std::unexpected(start_error(code));
    return pid;
}

// Appends what one pipe has ready; false once it reached its end.
bool drain(int fd, std::string& sink) {
    std::array<char, 16 * 1024> buffer;
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    // An interrupted or empty read leaves the stream open for another round; any other error ends
    // it as if it had closed.
    if (n < 0) return errno == EINTR || errno == EAGAIN;
    if (n == 0) return false;
    // With 1,040,000 bytes stored, a read of 16,384 keeps 8,576 and reaches the limit of
    // 1,048,576. Later reads keep 0 but still empty the pipe, so the child does not block on a
    // full one.
    std::size_t keep =
        std::min<std::size_t>(static_cast<std::size_t>(n), OUTPUT_LIMIT - std::min(OUTPUT_LIMIT, sink.size()));
    sink.append(buffer.data(), keep);
    return true;
}

// Never negative, since poll would take that as "wait without limit". Part of a millisecond counts
// as 0.
int milliseconds_left(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
}

// Reads both pipes until they close, or false when the deadline passes first.
bool collect_output(int out, int err, ChildRun& run, Clock::time_point deadline) {
    bool out_open = true, err_open = true;
    while (out_open || err_open) {
        // poll skips negative descriptors. A closed pipe left in the set would report a hang-up at
        // once every time and make the loop spin.
        std::array<pollfd, 2> fds{{{out_open ? out : -1, POLLIN, 0}, {err_open ? err : -1, POLLIN, 0}}};
        int left = milliseconds_left(deadline);
        if (left == 0) return false;
        int ready = ::poll(fds.data(), fds.size(), left);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return false;
        if (ready == 0) continue;
        // Tests every event, not just POLLIN: a pipe closed without data reports only a hang-up,
        // and the read that follows finds the end.
        if (fds[0].revents) out_open = drain(out, run.output);
        if (fds[1].revents) err_open = drain(err, run.errors);
    }
    return true;
}

// Waits for the child's end until the deadline through a pidfd.
bool wait_for_exit(pid_t pid, Clock::time_point deadline) {
    // The pidfd becomes readable when the process ends but does not collect its status, which is
    // left for reap.
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) return true; // fall back to a blocking wait below
    sys::Fd owned(pidfd);
    for (;;) {
        pollfd fd{pidfd, POLLIN, 0};
        int ready = ::poll(&fd, 1, milliseconds_left(deadline));
        if (ready < 0 && errno == EINTR) continue;
        return ready > 0;
    }
}

void record_status(int status, ChildRun& run) {
    if (WIFSIGNALED(status)) {
        run.ending = Ending::Signalled;
        run.code = WTERMSIG(status);
    } else {
        run.ending = Ending::Exited;
        run.code = WEXITSTATUS(status);
    }
}

int reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return status;
}

} // namespace

support::Result<ChildRun> run_child(const std::string& program, const std::vector<std::string>& args,
                                    std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    auto in = TRY(make_pipe());
    auto out = TRY(make_pipe());
    auto err = TRY(make_pipe());
    // The child's ends are dropped right after this: while we held a write end, its pipe would
    // never reach its end. Closing stdin gives the child end-of-file at once.
    auto pid = TRY(spawn(program, args, in.read.get(), out.write.get(), err.write.get()));
    in = Pipe{}, out.write = sys::Fd{}, err.write = sys::Fd{};

    ChildRun run;
    // Both steps are needed, as a child may close its outputs and keep running.
    bool in_time = collect_output(out.read.get(), err.read.get(), run, deadline) && wait_for_exit(pid, deadline);
    if (!in_time) {
        ::kill(pid, SIGKILL);
        // The pid cannot be reused before this call, so the kill above reaches the right process.
        // Output read so far stays in run.
        reap(pid);
        run.ending = Ending::TimedOut;
        return run;
    }
    record_status(reap(pid), run);
    return run;
}

} // namespace quillmoor::platform::child
