#include "platform/sys_socket.hpp"

#include <poll.h>

namespace quillmoor::platform::sys {

// POLLRDHUP reports the peer's end of stream wherever it stands behind
// unread data; POLLHUP and POLLERR a connection that is gone either way.
bool peer_has_closed(int socket) {
    pollfd probe{socket, POLLRDHUP, 0};
    if (::poll(&probe, 1, 0) != 1) return false;
    return (probe.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

} // namespace quillmoor::platform::sys
