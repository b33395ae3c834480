#!/usr/bin/env python3
"""A loopback update service for the updater's tests.

Prints "PORT <n>" once it listens on 127.0.0.1 (port 0 lets the system
choose). It reads what to answer from files under --root at each request,
so a test changes the answer by rewriting them:

  /api/v1/update/<target>/<arch>/<version>
        root/answer.json when it exists (answered with 200, or with the
        status in root/status), else 204; each request path is appended
        to root/requests.log
  /files/<name>               root/<name> with its Content-Length
  /files/<name>?nolength=1    the same without Content-Length (ends by closing)
  /files/<name>?stall=1       announces the whole file, sends half, then stalls
  /files/<name>?slow=1        the whole file in 16 KiB pieces 10 ms apart
                              (`&pace=MS` sets another gap)
"""

import argparse
import os
import sys
import time
from urllib.parse import parse_qs, urlsplit

from loopback_server import QuietHandler, add_listen_arguments, serve

ROOT = "."
# Nothing here runs for ever: a stalled answer gives up after this.
LONGEST_WAIT_S = 20


def read(name):
    path = os.path.join(ROOT, name)
    if not os.path.isfile(path):
        return None
    with open(path, "rb") as f:
        return f.read()


class Handler(QuietHandler):
    def do_GET(self):
        url = urlsplit(self.path)
        query = {k: v[0] for k, v in parse_qs(url.query).items()}
        if url.path.startswith("/api/v1/update/"):
            self.update(url.path)
        elif url.path.startswith("/files/"):
            self.file(os.path.basename(url.path), query)
        else:
            self.answer(404, b"no such route\n")

    def answer(self, status, data, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if status != 204:
            self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if status != 204:
            self.wfile.write(data)

    def update(self, path):
        with open(os.path.join(ROOT, "requests.log"), "a") as log:
            log.write(path + "\n")
        body = read("answer.json")
        if body is None:
            self.answer(204, b"")
            return
        status = int((read("status") or b"200").strip())
        self.answer(status, body, [("Content-Type", "application/json")])

    def file(self, name, query):
        data = read(name)
        if data is None:
            self.answer(404, b"no such file\n")
        elif query.get("nolength") == "1":
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(data)
            self.wfile.flush()
            self.close_connection = True
        elif query.get("stall") == "1":
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            self.wait_for_client_to_leave(LONGEST_WAIT_S)
        elif query.get("slow") == "1":
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            for start in range(0, len(data), 16384):
                self.wfile.write(data[start:start + 16384])
                self.wfile.flush()
                time.sleep(int(query.get("pace", "10")) / 1000)
        else:
            self.answer(200, data, [("Content-Type", "application/octet-stream")])


def main():
    global ROOT
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    add_listen_arguments(parser)
    args = parser.parse_args()
    ROOT = args.root
    return serve(Handler, args)


if __name__ == "__main__":
    sys.exit(main())
