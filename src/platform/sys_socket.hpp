#pragma once

// Questions about a connected socket that the I/O library does not ask.
namespace quillmoor::platform::sys {

// Whether the peer of a connected stream socket has closed its side (or
// reset the connection), even while data it sent waits unread before that
// end: for a relay that must notice its server is gone while it has stopped
// reading from it. Asks without waiting.
bool peer_has_closed(int socket);

} // namespace quillmoor::platform::sys
