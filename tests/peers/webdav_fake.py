#!/usr/bin/env python3
"""A scripted WebDAV server on loopback for what the real servers here do not do.

Serves the folder --root at /dav/ with Basic authentication. Folder ETags
propagate: a folder's ETag is a digest of its children's names and ETags, so
a change anywhere changes every ancestor up to the root. POST /_control with
a JSON object switches faults on and off:
  outside_root   every href names /elsewhere/ instead of /dav/
  slash_name     the root listing also holds a file named "a/b.txt" (%2F)
  mixed_status   file sizes come in a 404 propstat; one extra entry has only 404
  cut_short      PROPFIND and GET bodies stop halfway and the connection closes
  put_redirect   a URL: PUT answers 307 with that Location
  script         {request path: answer} for PROPFIND, in place of the folder's
                 own listing. An answer is {"status", "body", "repeat":
                 [text, count], "tail", "gzip", "hold"}: the body is body,
                 then text count times, then tail, sent as it is made
                 (gzip-encoded when asked); "hold" waits for POST /_release.
  drip_listing   seconds: a Depth 1 PROPFIND answer sends its body one byte at a
                 time, that many seconds apart (for at most DRIP_LIMIT_S), until
                 the client leaves; the log notes ["DRIP", path] when one starts
                 and ["LEFT", path] when the client left it
GET /_log answers the requests seen so far as JSON lines [method, path, had_auth].
Over TLS with --cert and --key; given several, it presents them in turn, one
connection each, closes every connection after its answer, and the log notes
["TLS", n, false] for each connection (n: the certificate's place).
Prints "PORT <port>" once listening.
"""
import argparse
import base64
import email.utils
import hashlib
import json
import os
import zlib
import shutil
import ssl
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PREFIX = "/dav/"
# Nothing here drips for ever.
DRIP_LIMIT_S = 120
STATE = {"faults": {}, "log": [], "lock": threading.Lock(), "release": threading.Event()}


def etag_of(path):
    if os.path.isdir(path):
        digest = hashlib.md5()
        for name in sorted(os.listdir(path)):
            digest.update(name.encode("utf-8", "surrogateescape") + b"\0")
            digest.update(etag_of(os.path.join(path, name)).encode() + b"\0")
        return '"d-%s"' % digest.hexdigest()[:16]
    st = os.stat(path)
    return '"f-%x-%x"' % (st.st_size, st.st_mtime_ns)


def href_for(rel, is_dir):
    prefix = "/elsewhere/" if STATE["faults"].get("outside_root") else PREFIX
    quoted = "/".join(urllib.parse.quote(p, safe="") for p in rel.split("/") if p)
    href = prefix + quoted
    if is_dir and not href.endswith("/"):
        href += "/"
    return href


def response_xml(full, rel):
    is_dir = os.path.isdir(full)
    st = os.stat(full)
    modified = email.utils.formatdate(st.st_mtime, usegmt=True)
    rtype = "<D:collection/>" if is_dir else ""
    props = "<D:resourcetype>%s</D:resourcetype><D:getlastmodified>%s</D:getlastmodified><D:getetag>%s</D:getetag>" % (
        rtype, modified, etag_of(full))
    size = "" if is_dir else "<D:getcontentlength>%d</D:getcontentlength>" % st.st_size
    if STATE["faults"].get("mixed_status") and not is_dir:
        return ("<D:response><D:href>%s</D:href><D:propstat><D:prop>%s</D:prop><D:status>HTTP/1.1 200 OK</D:status>"
                "</D:propstat><D:propstat><D:prop>%s</D:prop><D:status>HTTP/1.1 404 Not Found</D:status></D:propstat>"
                "</D:response>" % (href_for(rel, is_dir), props, size))
    return ("<D:response><D:href>%s</D:href><D:propstat><D:prop>%s%s</D:prop><D:status>HTTP/1.1 200 OK</D:status>"
            "</D:propstat></D:response>" % (href_for(rel, is_dir), props, size))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def end_headers(self):
        if len(self.server.tls) > 1:
            self.send_header("Connection", "close")
        super().end_headers()

    def handle_one_request(self):
        try:
            super().handle_one_request()
        except (ssl.SSLError, ConnectionError):
            self.close_connection = True

    def reply(self, status, body=b"", headers=None):
        self.send_response(status)
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def body(self):
        n = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(n) if n else b""

    def local(self, url_path):
        path = urllib.parse.urlsplit(url_path).path
        if not path.startswith(PREFIX) and path + "/" != PREFIX:
            return None, None
        rel = urllib.parse.unquote(path[len(PREFIX):]) if path.startswith(PREFIX) else ""
        parts = [p for p in rel.split("/") if p]
        if any(p in (".", "..") for p in parts):
            return None, None
        return os.path.join(self.server.root, *parts), "/".join(parts)

    def authorised(self):
        with STATE["lock"]:
            STATE["log"].append([self.command, self.path, "Authorization" in self.headers])
        expected = "Basic " + base64.b64encode(self.server.credentials.encode()).decode()
        if self.headers.get("Authorization") == expected:
            return True
        self.reply(401, b"", {"WWW-Authenticate": 'Basic realm="fake"'})
        return False

    def do_POST(self):
        if self.path == "/_control":
            STATE["faults"] = json.loads(self.body() or b"{}")
            STATE["release"].clear()
            return self.reply(204)
        if self.path == "/_release":
            self.body()
            STATE["release"].set()
            return self.reply(204)
        self.reply(405)

    def do_GET(self):
        if self.path == "/_log":
            with STATE["lock"]:
                lines = "\n".join(json.dumps(e) for e in STATE["log"])
            return self.reply(200, lines.encode())
        if not self.authorised():
            return
        full, _ = self.local(self.path)
        if not full or not os.path.isfile(full):
            return self.reply(404)
        with open(full, "rb") as f:
            data = f.read()
        if STATE["faults"].get("cut_short"):
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        self.reply(200, data)

    def scripted(self, answer):
        if answer.get("hold"):
            STATE["release"].wait(60)
        text, count = answer.get("repeat", ["", 0])
        pieces = [answer.get("body", "").encode()]
        block = text.encode() * max(1, (1 << 20) // max(1, len(text.encode())))
        per_block = len(block) // max(1, len(text.encode()))
        whole, rest = divmod(count, per_block) if text else (0, 0)
        self.send_response(answer.get("status", 207))
        self.send_header("Content-Type", "application/xml; charset=utf-8")
        if answer.get("gzip"):
            self.send_header("Content-Encoding", "gzip")
        self.send_header("Connection", "close")
        self.end_headers()
        packer = zlib.compressobj(1, zlib.DEFLATED, 31) if answer.get("gzip") else None
        def send(data):
            self.wfile.write(packer.compress(data) if packer else data)
        try:
            send(pieces[0])
            for _ in range(whole):
                send(block)
            send(text.encode() * rest)
            send(answer.get("tail", "").encode())
            if packer:
                self.wfile.write(packer.flush())
        except (BrokenPipeError, ConnectionResetError):
            pass
        self.close_connection = True

    def do_PROPFIND(self):
        self.body()
        if not self.authorised():
            return
        answer = STATE["faults"].get("script", {}).get(urllib.parse.urlsplit(self.path).path)
        if answer is not None:
            return self.scripted(answer)
        full, rel = self.local(self.path)
        if not full or not os.path.exists(full):
            return self.reply(404)
        depth = self.headers.get("Depth", "infinity")
        if depth == "infinity":
            return self.reply(403, b'<?xml version="1.0"?><D:error xmlns:D="DAV:"><D:propfind-finite-depth/></D:error>',
                              {"Content-Type": "application/xml"})
        parts = [response_xml(full, rel)]
        if depth == "1" and os.path.isdir(full):
            for name in sorted(os.listdir(full)):
                parts.append(response_xml(os.path.join(full, name), (rel + "/" + name).strip("/")))
            if STATE["faults"].get("slash_name") and rel == "":
                parts.append("<D:response><D:href>%sa%%2Fb.txt</D:href><D:propstat><D:prop><D:resourcetype/>"
                             "<D:getcontentlength>1</D:getcontentlength></D:prop><D:status>HTTP/1.1 200 OK</D:status>"
                             "</D:propstat></D:response>" % PREFIX)
            if STATE["faults"].get("mixed_status"):
                parts.append("<D:response><D:href>%sghost.txt</D:href><D:propstat><D:prop><D:getetag/></D:prop>"
                             "<D:status>HTTP/1.1 404 Not Found</D:status></D:propstat></D:response>" % PREFIX)
        body = ('<?xml version="1.0" encoding="utf-8"?>\n<D:multistatus xmlns:D="DAV:">%s</D:multistatus>'
                % "".join(parts)).encode()
        gap = STATE["faults"].get("drip_listing")
        if gap and depth == "1":
            return self.drip(207, body, gap)
        if STATE["faults"].get("cut_short"):
            self.send_response(207)
            self.send_header("Content-Type", "application/xml; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        self.reply(207, body, {"Content-Type": "application/xml; charset=utf-8"})

    def drip(self, status, body, gap):
        self.send_response(status)
        self.send_header("Content-Type", "application/xml; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.close_connection = True
        with STATE["lock"]:
            STATE["log"].append(["DRIP", self.path, True])
        deadline = time.monotonic() + DRIP_LIMIT_S
        try:
            for i in range(len(body)):
                if time.monotonic() > deadline:
                    return
                self.wfile.write(body[i:i + 1])
                self.wfile.flush()
                time.sleep(gap)
        except (BrokenPipeError, ConnectionResetError):
            with STATE["lock"]:
                STATE["log"].append(["LEFT", self.path, False])

    def do_PUT(self):
        data = self.body()
        if not self.authorised():
            return
        target = STATE["faults"].get("put_redirect")
        if target:
            return self.reply(307, b"", {"Location": target})
        full, _ = self.local(self.path)
        if not full or not os.path.isdir(os.path.dirname(full)):
            return self.reply(409)
        existed = os.path.exists(full)
        with open(full, "wb") as f:
            f.write(data)
        self.reply(204 if existed else 201)

    def do_MKCOL(self):
        self.body()
        if not self.authorised():
            return
        full, _ = self.local(self.path)
        if not full:
            return self.reply(403)
        if os.path.exists(full):
            return self.reply(405)
        if not os.path.isdir(os.path.dirname(full.rstrip("/"))):
            return self.reply(409)
        os.mkdir(full)
        self.reply(201)

    def do_DELETE(self):
        self.body()
        if not self.authorised():
            return
        full, rel = self.local(self.path)
        if not full or rel == "":
            return self.reply(403)
        if not os.path.exists(full):
            return self.reply(404)
        shutil.rmtree(full) if os.path.isdir(full) else os.unlink(full)
        self.reply(204)

    def move_or_copy(self, copy):
        self.body()
        if not self.authorised():
            return
        full, rel = self.local(self.path)
        dest_full, dest_rel = self.local(urllib.parse.urlsplit(self.headers.get("Destination", "")).path)
        if not full or not dest_full or rel == "" or dest_rel == "":
            return self.reply(403)
        if not os.path.exists(full):
            return self.reply(404)
        existed = os.path.exists(dest_full)
        if existed and self.headers.get("Overwrite", "T") == "F":
            return self.reply(412)
        if existed:
            shutil.rmtree(dest_full) if os.path.isdir(dest_full) else os.unlink(dest_full)
        if copy:
            shutil.copytree(full, dest_full) if os.path.isdir(full) else shutil.copy2(full, dest_full)
        else:
            os.rename(full, dest_full)
        self.reply(204 if existed else 201)

    def do_MOVE(self):
        self.move_or_copy(False)

    def do_COPY(self):
        self.move_or_copy(True)


class Server(ThreadingHTTPServer):
    daemon_threads = True
    tls = []
    connections = 0

    def get_request(self):
        sock, address = super().get_request()
        if self.tls:
            place = self.connections % len(self.tls)
            self.connections += 1
            with STATE["lock"]:
                STATE["log"].append(["TLS", place, False])
            sock = self.tls[place].wrap_socket(sock, server_side=True, do_handshake_on_connect=False)
        return sock, address


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", default="u")
    parser.add_argument("--password", default="p")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--cert", action="append", default=[])
    parser.add_argument("--key", action="append", default=[])
    args = parser.parse_args()
    server = Server(("127.0.0.1", args.port), Handler)
    for cert, key in zip(args.cert, args.key):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.tls.append(context)
    server.root = os.path.abspath(args.root)
    server.credentials = "%s:%s" % (args.user, args.password)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
