/*
 * Gives a watching thread its event source and its wake-up call: an inotify descriptor and an
 * eventfd that wait_readable can wait on together. Once a descriptor is reported, read_ready takes
 * the folder events or drain_event_fd resets the counter; without the drain the eventfd stays
 * readable and the next wait returns at once. Both descriptors are opened non-blocking, so a read
 * that finds nothing returns instead of hanging.
 */
#include "platform/sys_inotify.hpp"

#include <cerrno>
#include <charconv>
#include <fstream>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "platform/sys_errors.hpp"

namespace quillmoor::platform::sys {

Result<Fd> inotify_open() {
    int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return std::unexpected(errno_error("start watching", "inotify", errno));
    return Fd(fd);
}

Result<int> inotify_watch(int inotify, const std::string& path, std::uint32_t mask) {
    int watch = ::inotify_add_watch(inotify, path.c_str(), mask);
    if (watch < 0) return std::unexpected(errno_error("watch folder", path, errno));
    return watch;
}

void inotify_unwatch(int inotify, int watch) { ::inotify_rm_watch(inotify, watch); }

Result<std::size_t> read_ready(int fd, std::span<std::byte> buffer) {
    for (;;) {
        ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno == EINTR) continue;
        // Nothing is queued: a normal answer on a non-blocking descriptor, not an error.
        if (errno == EAGAIN) return 0;
        return std::unexpected(errno_error("read folder events", "inotify", errno));
    }
}

Result<Fd> event_fd() {
    int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0) return std::unexpected(errno_error("create wake-up event", "eventfd", errno));
    return Fd(fd);
}

void signal_event_fd(int fd) {
    std::uint64_t one = 1;
    // A full counter already wakes the reader, so a failed write loses nothing.
    [[maybe_unused]] auto ignored = ::write(fd, &one, sizeof one);
}

void drain_event_fd(int fd) {
    std::uint64_t count = 0;
    // One read sets the whole counter back to zero, so three signals sent before it cost one
    // wake-up.
    [[maybe_unused]] auto ignored = ::read(fd, &count, sizeof count);
}

Result<Readable> wait_readable(int first, int second, std::optional<std::chrono::milliseconds> timeout) {
    pollfd fds[2] = {{first, POLLIN, 0}, {second, POLLIN, 0}};
    // poll takes a negative time as forever, so a timeout of -5 ms becomes 0 and only an absent
    // one becomes -1.
    int wait_ms = timeout ? static_cast<int>(std::max<std::int64_t>(timeout->count(), 0)) : -1;
    int ready = ::poll(fds, 2, wait_ms);
    if (ready < 0) {
        if (errno == EINTR) return Readable{};
        return std::unexpected(errno_error("wait for folder events", "poll", errno));
    }
    // poll reports errors and hang-ups unasked; counting them as readable sends the caller on to a
    // read.
    return Readable{(fds[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0,
                    (fds[1].revents & (POLLIN | POLLERR | POLLHUP)) != 0};
}

std::optional<std::uint64_t> max_user_watches() {
    std::ifstream file("/proc/sys/fs/inotify/max_user_watches");
    std::string text;
    if (!(file >> text)) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole word must be a number: "65536" gives 65536, while "65536x" or a value past 64 bits
    // gives nothing.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

} // namespace quillmoor::platform::sys
