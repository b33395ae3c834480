"""What the loopback test servers share: a quiet HTTP/1.1 handler, a
threaded server on 127.0.0.1 that speaks TLS when given a certificate, and
the start that prints "PORT <n>" once it listens. Given several
certificates, it presents them in turn, one connection each, and closes
every connection after its answer so that each request meets the next one."""

import socket
import ssl
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class QuietHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers and body go out in separate writes; Nagle's algorithm would hold
    # the body back until the client's delayed acknowledgement.
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def end_headers(self):
        if self.server.tls is not None and len(self.server.tls) > 1:
            self.send_header("Connection", "close")
        super().end_headers()

    def handle_one_request(self):
        try:
            super().handle_one_request()
        except (ssl.SSLError, ConnectionError, socket.timeout):
            self.close_connection = True

    def wait_for_client_to_leave(self, longest_wait_s):
        """Reads until the client closes its side; False when it did not within the wait."""
        self.connection.settimeout(longest_wait_s)
        try:
            while self.connection.recv(1024):
                pass
            return True
        except (OSError, ssl.SSLError):
            return False
        finally:
            self.close_connection = True


class LoopbackServer(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    # Room for many clients connecting at once (the default backlog is 5).
    request_queue_size = 128
    tls = None  # the contexts presented in turn
    connections = 0  # accepted so far

    def get_request(self):
        sock, address = super().get_request()
        self.connections += 1
        if self.tls is not None:
            # The handshake runs on the handler's thread, so a client that
            # refuses the certificate cannot hold up the others.
            context = self.tls[(self.connections - 1) % len(self.tls)]
            sock = context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False)
        return sock, address


def add_listen_arguments(parser):
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--cert", action="append")
    parser.add_argument("--key", action="append")


def serve(handler, args):
    """Listens on 127.0.0.1 at args.port (0: the system chooses), over TLS
    when args.cert is given, and serves until interrupted."""
    server = LoopbackServer(("127.0.0.1", args.port), handler)
    if args.cert:
        server.tls = []
        for cert, key in zip(args.cert, args.key):
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(cert, key)
            server.tls.append(context)
    print("PORT", server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0
