/*
 * Records which names arrive in a folder, using a non-blocking inotify descriptor that lives as
 * long as its object. The watch has to exist before the code under test runs, because the kernel
 * queues only events that happen after it is added. take() drains that queue into text lines,
 * while names_in() looks at the folder itself and so shows only what is there at that moment.
 */
#include "helpers/folder_arrivals.hpp"

#include <algorithm>
#include <stdexcept>

#include <sys/inotify.h>
#include <unistd.h>

namespace quillmoor::testing {

FolderArrivals::FolderArrivals(const std::filesystem::path& folder) {
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0 || ::inotify_add_watch(m_fd, folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0)
        throw std::runtime_error("cannot watch " + folder.string());
}

FolderArrivals::~FolderArrivals() {
    if (m_fd >= 0) ::close(m_fd);
}

std::vector<std::string> FolderArrivals::take() {
    std::vector<std::string> arrivals;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        ssize_t got = ::read(m_fd, buffer, sizeof buffer);
        // Once the queue is empty the non-blocking read fails instead of waiting, which ends the
        // loop and leaves later events for the next call.
        if (got <= 0) return arrivals;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0)
                arrivals.push_back(std::string(event->mask & IN_CREATE ? "made " : "renamed ") + event->name);
            // Events vary in size: `len` counts the padded name bytes behind the fixed header, so
            // a 16-byte header with len 16 advances by 32.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace quillmoor::testing
