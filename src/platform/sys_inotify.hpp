#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/sys.hpp"

// The system calls behind watching folders: an inotify instance, its
// watches, an eventfd to wake a waiting thread, and poll.
namespace quillmoor::platform::sys {

// A fresh inotify instance, non-blocking and closed on exec.
Result<Fd> inotify_open();

// Adds (or, for a folder already watched by this instance, updates) a watch;
// the watch descriptor. ENOSPC means the per-user watch limit is reached.
Result<int> inotify_watch(int inotify, const std::string& path, std::uint32_t mask);

// Ends a watch; a watch the kernel already dropped is no error.
void inotify_unwatch(int inotify, int watch);

// Reads the events ready now into `buffer`; 0 bytes when none are.
Result<std::size_t> read_ready(int fd, std::span<std::byte> buffer);

// A non-blocking eventfd: one thread signals it to wake another out of wait_readable.
Result<Fd> event_fd();
void signal_event_fd(int fd);
void drain_event_fd(int fd);

// Which of two descriptors became readable.
struct Readable {
    bool first = false;
    bool second = false;
};

// Waits until either descriptor is readable or `timeout` passes (forever when
// absent). An interrupted wait returns with nothing readable.
Result<Readable> wait_readable(int first, int second, std::optional<std::chrono::milliseconds> timeout);

// The per-user inotify watch limit (/proc/sys/fs/inotify/max_user_watches).
std::optional<std::uint64_t> max_user_watches();

} // namespace quillmoor::platform::sys
