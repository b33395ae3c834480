#!/usr/bin/env python3
"""A loopback HTTP or HTTPS server for the HTTP client's tests.

Prints "PORT <n>" once it listens on 127.0.0.1 (port 0 lets the system
choose). Every route works for any method:

  /bytes?n=N[&gzip=1]       N bytes of the test pattern (byte i is i % 251)
  /echo                     JSON: method, raw path, headers, body length and SHA-256
  /drip?n=N&gap=MS          N pattern bytes, one every MS milliseconds
  /stall?n=N&tag=T          announces 2N bytes, sends N, then sends nothing more
  /drop?n=N                 announces 2N bytes, sends N, then closes the connection
  /stream?tag=T             an endless body in 16 KiB pieces until the client goes
                            (both note "T left by the client" when it does)
  /redirect?to=URL&code=C   answers C with Location URL ("self": this same address)
  /events                   JSON list of what the server noticed (a stream the client left)
  /connections              how many connections it accepted, this one included
"""

import argparse
import gzip
import hashlib
import json
import socket
import ssl
import sys
import threading
import time
from urllib.parse import parse_qs, urlsplit

from loopback_server import QuietHandler, add_listen_arguments, serve

EVENTS = []
EVENTS_LOCK = threading.Lock()
# Nothing here runs for ever: a stalled or streaming answer gives up after this.
LONGEST_WAIT_S = 20


def pattern(n):
    block = bytes(range(251))
    return (block * (n // 251 + 1))[:n]


def note(event):
    with EVENTS_LOCK:
        EVENTS.append(event)


class Handler(QuietHandler):
    def route(self):
        url = urlsplit(self.path)
        query = {k: v[0] for k, v in parse_qs(url.query).items()}
        body = self.read_body()
        name = url.path.rstrip("/").rsplit("/", 1)[-1]
        handler = getattr(self, "route_" + name, None)
        if handler is None:
            self.answer(404, b"no such route\n")
        else:
            handler(query, body)

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = do_PROPFIND = do_OPTIONS = route

    def do_HEAD(self):
        self.send_response(200)
        self.send_header("Content-Length", "5")
        self.end_headers()

    def read_body(self):
        length = int(self.headers.get("Content-Length", "0") or "0")
        return self.rfile.read(length) if length else b""

    def answer(self, status, data, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    def route_bytes(self, query, _body):
        data = pattern(int(query.get("n", "0")))
        headers = []
        if query.get("gzip") == "1" and "gzip" in self.headers.get("Accept-Encoding", ""):
            data = gzip.compress(data)
            headers.append(("Content-Encoding", "gzip"))
        self.answer(200, data, headers)

    def route_echo(self, _query, body):
        record = {
            "method": self.command,
            "path": self.path,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body_length": len(body),
            "body_sha256": hashlib.sha256(body).hexdigest(),
        }
        self.answer(200, json.dumps(record).encode(), [("Content-Type", "application/json")])

    def route_drip(self, query, _body):
        data = pattern(int(query.get("n", "1")))
        gap = int(query.get("gap", "100")) / 1000.0
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        for i in range(len(data)):
            self.wfile.write(data[i:i + 1])
            self.wfile.flush()
            time.sleep(gap)

    def send_part(self, n):
        self.send_response(200)
        self.send_header("Content-Length", str(2 * n))
        self.end_headers()
        self.wfile.write(pattern(n))
        self.wfile.flush()

    def route_stall(self, query, _body):
        self.send_part(int(query.get("n", "10")))
        self.wait_for_client_to_leave(query.get("tag", "stall"))

    def route_drop(self, query, _body):
        self.send_part(int(query.get("n", "10")))
        self.close_connection = True
        self.connection.shutdown(socket.SHUT_RDWR)

    def route_stream(self, query, _body):
        self.send_response(200)
        self.send_header("Content-Length", str(1 << 40))
        self.end_headers()
        piece = pattern(16384)
        deadline = time.monotonic() + LONGEST_WAIT_S
        try:
            while time.monotonic() < deadline:
                self.wfile.write(piece)
                self.wfile.flush()
                time.sleep(0.01)
        except (ConnectionError, ssl.SSLError):
            note(query.get("tag", "stream") + " left by the client")
        self.close_connection = True

    def route_redirect(self, query, _body):
        target = query.get("to", "/")
        if target == "self":
            target = self.path
        self.answer(int(query.get("code", "302")), b"", [("Location", target)])

    def route_connections(self, _query, _body):
        self.answer(200, str(self.server.connections).encode())

    def route_events(self, _query, _body):
        with EVENTS_LOCK:
            data = json.dumps(EVENTS).encode()
        self.answer(200, data, [("Content-Type", "application/json")])

    def wait_for_client_to_leave(self, what):
        # The client's going shows as the end of its side of the connection.
        if super().wait_for_client_to_leave(LONGEST_WAIT_S):
            note(what + " left by the client")


def main():
    parser = argparse.ArgumentParser()
    add_listen_arguments(parser)
    return serve(Handler, parser.parse_args())


if __name__ == "__main__":
    sys.exit(main())
