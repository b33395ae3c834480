#!/usr/bin/env python3
"""A canned S3 for what moto does not do, written from the S3 REST shapes.

Path-style, one bucket of any name, keys kept in memory. Listings are capped
at 1,000 keys a page as S3 caps them, DeleteObjects refuses more than 1,000
keys, and faults can be injected. Prints "PORT <n>" once it listens on
127.0.0.1; over TLS with --cert and --key. Control routes (never signed):

  PUT  /_stub/keys      body: JSON list of keys to hold (each with a 1-byte body)
  GET  /_stub/keys      JSON list of the keys held, sorted
  POST /_stub/faults    body: JSON list of faults, each {"op", "kind", "nth"?, "region"?}
                        op: "list", "copy", "get", "put", "any"; kind: "truncated_no_token",
                        "same_token" (every page truncated, always the same token),
                        "redirect", "skewed", "error_body_200", "status_500",
                        "nosuchkey", "short_body" (a PutObject keeps all but the
                        last byte and answers 200), "listed_size" (a listing gives
                        every object the Size "size"), "elsewhere" (a listing
                        answers 307 to "location"), "busy" (503 with the
                        Retry-After "retry_after"); nth: only the nth request of
                        that op (1-based)
  GET  /_stub/log       JSON list of requests: method, path, query, headers and,
                        for DeleteObjects, the keys sent
  POST /_stub/reset     forgets keys, faults and log
"""

import argparse
import base64
import urllib.parse
import hashlib
import json
import re
import sys
import threading
from urllib.parse import parse_qsl, quote, unquote, urlsplit
from xml.sax.saxutils import escape

from loopback_server import QuietHandler, add_listen_arguments, serve

LOCK = threading.Lock()
STATE = {"keys": {}, "faults": [], "log": [], "counts": {}}
MAX_PAGE = 1000
NS = "http://s3.amazonaws.com/doc/2006-03-01/"


def error_xml(code, message):
    return f'<?xml version="1.0" encoding="UTF-8"?><Error><Code>{code}</Code><Message>{message}</Message></Error>'


class Handler(QuietHandler):
    def answer(self, status, body=b"", headers=None):
        if isinstance(body, str):
            body = body.encode("utf-8")
        self.send_response(status)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def fault_for(self, op):
        with LOCK:
            STATE["counts"][op] = STATE["counts"].get(op, 0) + 1
            count = STATE["counts"][op]
            for fault in STATE["faults"]:
                if fault["op"] in (op, "any") and fault.get("nth", count) == count:
                    return fault
        return None

    def do_control(self):
        route = urlsplit(self.path).path
        with LOCK:
            if route == "/_stub/keys" and self.command == "PUT":
                STATE["keys"] = {k: b"x" for k in json.loads(self.body())}
                return self.answer(200)
            if route == "/_stub/keys":
                return self.answer(200, json.dumps(sorted(STATE["keys"])))
            if route == "/_stub/faults":
                STATE["faults"] = json.loads(self.body())
                STATE["counts"] = {}
                return self.answer(200)
            if route == "/_stub/log":
                return self.answer(200, json.dumps(STATE["log"]))
            if route == "/_stub/reset":
                STATE.update({"keys": {}, "faults": [], "log": [], "counts": {}})
                return self.answer(200)
        return self.answer(404)

    def handle_any(self):
        if self.path.startswith("/_stub/"):
            return self.do_control()
        parts = urlsplit(self.path)
        segments = parts.path.split("/", 2)
        key = unquote(segments[2]) if len(segments) > 2 else ""
        query = dict(parse_qsl(parts.query, keep_blank_values=True))
        body = self.body()
        entry = {"method": self.command, "path": parts.path, "query": parts.query,
                 "headers": {k.lower(): v for k, v in self.headers.items()}}
        with LOCK:
            STATE["log"].append(entry)
        if self.command == "GET" and not key:
            return self.list_objects(query)
        if self.command == "POST" and "delete" in query:
            return self.delete_objects(body, entry)
        if self.command == "PUT" and "x-amz-copy-source" in self.headers:
            return self.copy_object(key)
        op = {"GET": "get", "HEAD": "get", "PUT": "put"}.get(self.command, "other")
        fault = self.fault_for(op)
        if fault and fault["kind"] == "busy":
            return self.answer(503, error_xml("SlowDown", "Please reduce your request rate."),
                               {"Retry-After": str(fault["retry_after"])})
        if fault and fault["kind"] == "skewed":
            return self.answer(403, error_xml("RequestTimeTooSkewed", "The difference is too large."))
        if fault and fault["kind"] == "status_500":
            return self.answer(500, error_xml("InternalError", "We encountered an internal error."))
        with LOCK:
            if self.command == "PUT":
                STATE["keys"][key] = body[:-1] if fault and fault["kind"] == "short_body" else body
                return self.answer(200, headers={"ETag": '"e"'})
            if self.command == "DELETE":
                STATE["keys"].pop(key, None)
                return self.answer(204)
            if key not in STATE["keys"]:
                return self.answer(404, "" if self.command == "HEAD" else error_xml("NoSuchKey", "No such key"))
            data = STATE["keys"][key]
        return self.answer(200, data, {"Last-Modified": "Thu, 29 Feb 2024 12:00:00 GMT"})

    def list_objects(self, query):
        fault = self.fault_for("list")
        if fault and fault["kind"] == "busy":
            return self.answer(503, error_xml("SlowDown", "Please reduce your request rate."),
                               {"Retry-After": str(fault["retry_after"])})
        if fault and fault["kind"] == "elsewhere":
            return self.answer(307, error_xml("TemporaryRedirect", "Please re-send this request."),
                               {"Location": fault["location"]})
        if fault and fault["kind"] == "redirect":
            headers = {"x-amz-bucket-region": fault["region"]} if fault.get("region") else {}
            return self.answer(301, error_xml("PermanentRedirect", "Use the right endpoint."), headers)
        if fault and fault["kind"] == "skewed":
            return self.answer(403, error_xml("RequestTimeTooSkewed", "The difference is too large."))
        prefix = query.get("prefix", "")
        delimiter = query.get("delimiter")
        limit = min(int(query.get("max-keys", MAX_PAGE)), MAX_PAGE)
        after = base64.urlsafe_b64decode(query["continuation-token"]).decode() if "continuation-token" in query else None
        with LOCK:
            keys = sorted(k for k in STATE["keys"] if k.startswith(prefix))
        contents, prefixes, last, truncated = [], [], None, False
        for k in keys:
            if after is not None and k <= after:
                continue
            if len(contents) + len(prefixes) == limit:
                truncated = True
                break
            rest = k[len(prefix):]
            if delimiter and delimiter in rest:
                common = prefix + rest[: rest.index(delimiter) + len(delimiter)]
                if prefixes and prefixes[-1] == common:
                    last = k
                    continue
                prefixes.append(common)
            else:
                contents.append(k)
            last = k
        out = [f'<?xml version="1.0" encoding="UTF-8"?><ListBucketResult xmlns="{NS}"><Name>b</Name>']
        out.append(f"<Prefix>{escape(prefix)}</Prefix><KeyCount>{len(contents)}</KeyCount>")
        out.append(f"<IsTruncated>{'true' if truncated else 'false'}</IsTruncated>")
        if fault and fault["kind"] == "same_token":
            out[-1] = "<IsTruncated>true</IsTruncated>"
            truncated, last = True, "same"
        if truncated and not (fault and fault["kind"] == "truncated_no_token"):
            token = base64.urlsafe_b64encode(last.encode()).decode()
            out.append(f"<NextContinuationToken>{token}</NextContinuationToken>")
        url_encoded = query.get("encoding-type") == "url"
        name = (lambda k: urllib.parse.quote_plus(k, safe="/")) if url_encoded else escape
        if url_encoded:
            out.append("<EncodingType>url</EncodingType>")
        size = fault["size"] if fault and fault["kind"] == "listed_size" else 1
        for k in contents:
            out.append(f"<Contents><Key>{name(k)}</Key><LastModified>2024-02-29T12:00:00.000Z</LastModified>"
                       f"<Size>{size}</Size></Contents>")
        for p in prefixes:
            out.append(f"<CommonPrefixes><Prefix>{name(p)}</Prefix></CommonPrefixes>")
        out.append("</ListBucketResult>")
        return self.answer(200, "".join(out))

    def copy_object(self, key):
        fault = self.fault_for("copy")
        if fault and fault["kind"] == "error_body_200":
            return self.answer(200, error_xml("InternalError", "We encountered an internal error."))
        if fault and fault["kind"] == "status_500":
            return self.answer(500, error_xml("InternalError", "We encountered an internal error."))
        source = unquote(self.headers["x-amz-copy-source"]).split("/", 2)[2]
        with LOCK:
            if source not in STATE["keys"]:
                return self.answer(404, error_xml("NoSuchKey", "No such key"))
            STATE["keys"][key] = STATE["keys"][source]
        return self.answer(200, '<?xml version="1.0"?><CopyObjectResult><ETag>"e"</ETag></CopyObjectResult>')

    def delete_objects(self, body, entry):
        keys = [unquote_xml(k) for k in re.findall(r"<Key>(.*?)</Key>", body.decode("utf-8"))]
        entry["keys"] = keys
        digest = base64.b64encode(hashlib.sha256(body).digest()).decode()
        if self.headers.get("x-amz-checksum-sha256") != digest:
            return self.answer(400, error_xml("BadDigest", "The checksum does not match."))
        if len(keys) > 1000:
            return self.answer(400, error_xml("MalformedXML", "More than 1000 keys."))
        fault = self.fault_for("delete")
        errors = []
        with LOCK:
            for k in keys:
                if k in STATE["keys"]:
                    del STATE["keys"][k]
                elif fault and fault["kind"] == "nosuchkey":
                    errors.append(f"<Error><Key>{escape(k)}</Key><Code>NoSuchKey</Code><Message>gone</Message></Error>")
        return self.answer(200, f'<DeleteResult xmlns="{NS}">{"".join(errors)}</DeleteResult>')

    do_GET = do_PUT = do_POST = do_DELETE = do_HEAD = handle_any


def unquote_xml(text):
    return (text.replace("&lt;", "<").replace("&gt;", ">").replace("&apos;", "'")
            .replace("&quot;", '"').replace("&amp;", "&"))


def main():
    parser = argparse.ArgumentParser()
    add_listen_arguments(parser)
    return serve(Handler, parser.parse_args())


if __name__ == "__main__":
    sys.exit(main())
