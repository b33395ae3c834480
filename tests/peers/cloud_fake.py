#!/usr/bin/env python3
"""A loopback fake of Dropbox and Microsoft Graph with their OAuth endpoints.

One process serves the paths of all five hosts, which do not collide:
  Dropbox web site   GET  /oauth2/authorize
  Dropbox API        POST /oauth2/token, /2/users/get_current_account,
                          /2/files/list_folder[/continue], /2/files/delete_v2,
                          /2/files/move_v2, /2/files/get_metadata,
                          /2/files/search_v2, /2/files/search/continue_v2,
                          /2/auth/token/revoke
  Dropbox content    POST /2/files/download
  Microsoft login    GET  /common/oauth2/v2.0/authorize, POST .../token
  Microsoft Graph    /v1.0/me, /v1.0/me/drive/... (children, delta, items,
                     root:/path, content, root/search(q='...'))
written from the services' documented request and answer shapes. Prints
"PORT <n>" once it listens on 127.0.0.1 (port 0 lets the system choose).

Control routes (never logged):
  POST /_fake/reset              everything back to the start
  POST /_fake/script             JSON list of rules, each answering the next
                                 `times` (1) requests of `method` to `path`
                                 with `status`, `headers` and `body` (text)
                                 or `json`, before the normal handling;
                                 `announce` promises that many bytes and
                                 sends only the body; `delay` waits that
                                 many seconds first, and `pass` then hands
                                 the request to the normal handling;
                                 `trickle` sends the body in pieces over
                                 that many seconds, as a slow link does
  POST /_fake/revoke             every access and refresh token stops
                                 working, as when the user revokes the app
  POST /_fake/authorize          {"query": {...}}: the next authorization
                                 redirect carries these parameters in place
                                 of (or besides) code and state; an "error"
                                 keeps the state and drops the code
  POST /_fake/tokens             {"access": [...], "refresh": [...]} accepted
  POST /_fake/drive              {"entries": [...], "page_size": n}: the drive,
                                 entries {"path", "folder", "size", "modified",
                                 "content", "id"}; "graph_root": true starts a
                                 full delta listing with the root item, as
                                 Graph does
  POST /_fake/change             {"upsert": [...], "delete": [paths]}
  POST /_fake/generate           {"count": n, "page_size": p}: n files in
                                 folders of 1,000
  GET  /_fake/log                every other request: method, raw path with
                                 query, the headers that matter, body text
  POST /_fake/bytes              {"path", "base64"}: the file at path holds
                                 these bytes (binary files: zips, images)

Graph items asked for with $select=webUrl answer only {"webUrl"}, a page
of the fake web site named after the item's id.
  GET  /_fake/entries            the live drive with each file's SHA-256
"""

import argparse
import base64
import hashlib
import json
import logging
import secrets
import sys
import threading
import time
from urllib.parse import urlencode, urlsplit

from flask import Flask, Response, redirect, request
from werkzeug.serving import make_server

app = Flask(__name__)
LOCK = threading.Lock()
LOGGED_HEADERS = ("Authorization", "Content-Type", "Dropbox-API-Arg", "Content-Range", "Host")
DROPBOX_ACCOUNT = {"account_id": "dbid:AAH4f99T0taONIb-OurWxbNQ6ywGRopQngc",
                   "name": {"given_name": "Fake", "surname": "User", "display_name": "Fake User"},
                   "email": "fake.user@example.com", "email_verified": True}
GRAPH_USER = {"id": "48d31887-5fad-4d73-a9f5-3c356e68a038", "displayName": "Fake User",
              "userPrincipalName": "fake.user@example.com"}


def fresh_state():
    return {"log": [], "rules": [], "authorize": [], "codes": {}, "access": set(), "refresh": set(),
            "entries": {}, "seq": 0, "page_size": 2000, "cache": {}, "searches": {}, "graph_root": False}


STATE = fresh_state()


# ---- the drive -------------------------------------------------------------

def add_entry(raw):
    """Inserts or replaces one entry by its path (case-blind, as Dropbox)."""
    STATE["seq"] += 1
    path = raw["path"]
    key = path.lower()
    old = STATE["entries"].get(key)
    size = len(raw["content"].encode()) if raw.get("content") is not None else int(raw.get("size", 0))
    entry = {"path": path, "folder": bool(raw.get("folder")), "size": size,
             "modified": raw.get("modified", "2024-03-01T10:00:00Z"), "content": raw.get("content"),
             "id": raw.get("id") or (old["id"] if old and not old["deleted"] else "id:" + secrets.token_hex(6)),
             "deleted": False, "seq": STATE["seq"]}
    STATE["entries"][key] = entry


def delete_entry(path):
    key = path.lower()
    for k, e in STATE["entries"].items():
        if (k == key or k.startswith(key + "/")) and not e["deleted"]:
            STATE["seq"] += 1
            e["deleted"] = True
            e["seq"] = STATE["seq"]


def listing(since, snap):
    """The entries of a full listing (since -1) or of the changes after `since`."""
    key = (since, snap)
    if key not in STATE["cache"]:
        rows = [e for e in STATE["entries"].values() if since < e["seq"] <= snap and not (since < 0 and e["deleted"])]
        rows.sort(key=lambda e: (e["path"].count("/"), e["seq"]) if since < 0 else e["seq"])
        STATE["cache"][key] = rows
    return STATE["cache"][key]


def name_of(path):
    return path.rsplit("/", 1)[-1]


def parent_of(path):
    return path.rsplit("/", 1)[0]


def dropbox_entry(e):
    if e["deleted"]:
        return {".tag": "deleted", "name": name_of(e["path"]), "path_display": e["path"], "path_lower": e["path"].lower()}
    out = {".tag": "folder" if e["folder"] else "file", "name": name_of(e["path"]), "id": e["id"],
           "path_display": e["path"], "path_lower": e["path"].lower()}
    if not e["folder"]:
        out.update({"size": e["size"], "client_modified": e["modified"], "server_modified": e["modified"],
                    "rev": "a1c10ce0dd78", "content_hash": "0" * 64, "is_downloadable": True})
    return out


def graph_item(e):
    parent = parent_of(e["path"])
    out = {"id": e["id"], "name": name_of(e["path"]),
           "parentReference": {"driveId": "b!fake", "driveType": "personal", "path": "/drive/root:" + parent}}
    if e["deleted"]:
        out["deleted"] = {"state": "deleted"}
        return out
    out["lastModifiedDateTime"] = e["modified"]
    out["eTag"] = '"{%s,1}"' % e["id"]
    if e["folder"]:
        out["folder"] = {"childCount": 0}
    else:
        out["size"] = e["size"]
        out["file"] = {"mimeType": "text/plain" if e["path"].endswith(".txt") else "application/octet-stream"}
    return out


# The drive's root as a delta listing from the root gives it first: named
# "root", with the root facet and a parent reference without a path.
GRAPH_ROOT = {"id": "root-id", "name": "root", "root": {}, "folder": {"childCount": 1},
              "lastModifiedDateTime": "2024-03-01T10:00:00Z",
              "parentReference": {"driveId": "b!fake", "driveType": "personal"}}


def content_of(e):
    if e.get("data") is not None:
        return e["data"]
    if e["content"] is not None:
        return e["content"].encode()
    block = bytes(range(251))
    return (block * (e["size"] // 251 + 1))[:e["size"]]


def find_live(path=None, ident=None):
    if path is not None and path.startswith("id:"):
        # Dropbox takes an item's id wherever it takes a path.
        path, ident = None, path
    for e in STATE["entries"].values():
        if e["deleted"]:
            continue
        if (path is not None and e["path"].lower() == path.lower()) or (ident is not None and e["id"] == ident):
            return e
    return None


# ---- answers ---------------------------------------------------------------

def answer_json(value, status=200, headers=None):
    return Response(json.dumps(value), status=status, headers=headers or {}, mimetype="application/json")


def dropbox_error(status, summary, tag):
    return answer_json({"error_summary": summary, "error": {".tag": tag}}, status)


def graph_error(status, code, message):
    return answer_json({"error": {"code": code, "message": message}}, status)


def bearer_ok():
    auth = request.headers.get("Authorization", "")
    return auth.startswith("Bearer ") and auth[7:] in STATE["access"]


def raw_target():
    return request.environ.get("RAW_URI") or request.full_path


@app.before_request
def before():
    if request.path.startswith("/_fake/"):
        return None
    with LOCK:
        STATE["log"].append({"method": request.method, "path": raw_target(),
                             "headers": {h: request.headers[h] for h in LOGGED_HEADERS if h in request.headers},
                             # Uploads can be large: the log keeps their start.
                             "body": request.get_data(as_text=True)[:65536]})
        rule = next((r for r in STATE["rules"] if r.get("times", 1) > 0 and
                     r.get("method", request.method) == request.method and r["path"] == request.path), None)
        if rule:
            rule["times"] = rule.get("times", 1) - 1
    if not rule:
        return None
    # Waited outside the lock, so that other requests go on meanwhile.
    if "delay" in rule:
        time.sleep(rule["delay"])
    if rule.get("pass"):
        return None
    body = json.dumps(rule["json"]) if "json" in rule else rule.get("body", "")
    if "trickle" in rule:
        pieces = 20

        def slowly(data=body.encode(), wait=rule["trickle"] / pieces):
            step = len(data) // pieces + 1
            for at in range(0, len(data), step):
                yield data[at:at + step]
                time.sleep(wait)
        return Response(slowly(), status=rule.get("status", 200), direct_passthrough=True,
                        headers={"Content-Length": str(len(body.encode())), "Content-Type": "application/json"})
    if "announce" in rule:
        # Announces more than it sends, then closes: a body cut short.
        def cut(data=body.encode()):
            yield data
        return Response(cut(), status=rule.get("status", 200), direct_passthrough=True,
                        headers={"Content-Length": str(rule["announce"]), "Connection": "close"})
    return Response(body, status=rule.get("status", 200), headers=rule.get("headers", {}),
                    mimetype="application/json" if "json" in rule else "text/plain")


# ---- control ---------------------------------------------------------------

@app.post("/_fake/reset")
def control_reset():
    global STATE
    with LOCK:
        STATE = fresh_state()
    return answer_json({})


@app.post("/_fake/script")
def control_script():
    with LOCK:
        STATE["rules"].extend(request.get_json())
    return answer_json({})


@app.post("/_fake/authorize")
def control_authorize():
    with LOCK:
        STATE["authorize"].append(request.get_json().get("query", {}))
    return answer_json({})


@app.post("/_fake/tokens")
def control_tokens():
    body = request.get_json()
    with LOCK:
        STATE["access"].update(body.get("access", []))
        STATE["refresh"].update(body.get("refresh", []))
    return answer_json({})


@app.post("/_fake/revoke")
def control_revoke():
    with LOCK:
        STATE["access"].clear()
        STATE["refresh"].clear()
    return answer_json({})


@app.post("/_fake/drive")
def control_drive():
    body = request.get_json()
    with LOCK:
        STATE["entries"] = {}
        STATE["cache"] = {}
        STATE["page_size"] = body.get("page_size", STATE["page_size"])
        STATE["graph_root"] = body.get("graph_root", False)
        for raw in body.get("entries", []):
            add_entry(raw)
    return answer_json({"seq": STATE["seq"]})


@app.post("/_fake/change")
def control_change():
    body = request.get_json()
    with LOCK:
        STATE["cache"] = {}
        for raw in body.get("upsert", []):
            add_entry(raw)
        for path in body.get("delete", []):
            delete_entry(path)
    return answer_json({"seq": STATE["seq"]})


@app.post("/_fake/generate")
def control_generate():
    body = request.get_json()
    with LOCK:
        STATE["entries"] = {}
        STATE["cache"] = {}
        STATE["page_size"] = body.get("page_size", STATE["page_size"])
        for i in range(body["count"]):
            if i % 1000 == 0:
                add_entry({"path": "/folder%04d" % (i // 1000), "folder": True})
            add_entry({"path": "/folder%04d/file%07d.txt" % (i // 1000, i), "size": i % 5000,
                       "modified": "2024-03-01T10:00:00Z"})
    return answer_json({"seq": STATE["seq"]})


@app.get("/_fake/log")
def control_log():
    with LOCK:
        return answer_json(STATE["log"])


# ---- OAuth -----------------------------------------------------------------

def authorize(provider):
    args = request.args
    with LOCK:
        code = "code-" + secrets.token_urlsafe(12)
        STATE["codes"][code] = {"provider": provider, "client_id": args.get("client_id"),
                                "redirect_uri": args.get("redirect_uri"), "challenge": args.get("code_challenge"),
                                "method": args.get("code_challenge_method")}
        query = {"code": code, "state": args.get("state", "")}
        if STATE["authorize"]:
            override = STATE["authorize"].pop(0)
            # An error redirect carries the state as well (RFC 6749, 4.1.2.1).
            if "error" in override:
                query = {"state": query["state"]}
            query.update(override)
    return redirect(args.get("redirect_uri", "") + "?" + urlencode(query), code=302)


def challenge_of(verifier):
    digest = hashlib.sha256(verifier.encode()).digest()
    return base64.urlsafe_b64encode(digest).rstrip(b"=").decode()


def token_grant(provider):
    form = request.form
    grant = form.get("grant_type")
    with LOCK:
        if grant == "authorization_code":
            issued = STATE["codes"].pop(form.get("code", ""), None)
            if not issued or issued["provider"] != provider or issued["client_id"] != form.get("client_id") or \
                    issued["redirect_uri"] != form.get("redirect_uri") or issued["method"] != "S256" or \
                    issued["challenge"] != challenge_of(form.get("code_verifier", "")):
                return answer_json({"error": "invalid_grant", "error_description": "code doesn't exist or has expired"},
                                   400)
        elif grant == "refresh_token":
            if form.get("refresh_token") not in STATE["refresh"]:
                return answer_json({"error": "invalid_grant", "error_description": "refresh token is invalid"}, 400)
        else:
            return answer_json({"error": "unsupported_grant_type"}, 400)
        access = "at-" + secrets.token_urlsafe(16)
        STATE["access"].add(access)
        reply = {"access_token": access, "token_type": "bearer" if provider == "dropbox" else "Bearer",
                 "expires_in": 14400 if provider == "dropbox" else 3600}
        # Dropbox hands out a refresh token with the code only; Microsoft with every grant.
        if grant == "authorization_code" or provider == "microsoft":
            refresh = "rt-" + secrets.token_urlsafe(16)
            STATE["refresh"].add(refresh)
            reply["refresh_token"] = refresh
        if provider == "dropbox":
            reply.update({"scope": "files.content.read files.metadata.read", "uid": "12345",
                          "account_id": DROPBOX_ACCOUNT["account_id"]})
        else:
            reply["scope"] = "Files.ReadWrite User.Read"
    return answer_json(reply)


@app.get("/oauth2/authorize")
def dropbox_authorize():
    return authorize("dropbox")


@app.post("/oauth2/token")
def dropbox_token():
    return token_grant("dropbox")


@app.get("/common/oauth2/v2.0/authorize")
def microsoft_authorize():
    return authorize("microsoft")


@app.post("/common/oauth2/v2.0/token")
def microsoft_token():
    return token_grant("microsoft")


# ---- Dropbox ---------------------------------------------------------------

def dropbox_page(since, snap, offset):
    with LOCK:
        key = ("dropbox", since, snap, offset)
        if key not in STATE["cache"]:
            rows = listing(since, snap)
            size = STATE["page_size"]
            chunk = rows[offset:offset + size]
            more = offset + size < len(rows)
            cursor = "c.%d.%d.%d" % (since, snap, offset + size) if more else "c.%d.%d.%d" % (snap, snap, 0)
            STATE["cache"][key] = json.dumps({"entries": [dropbox_entry(e) for e in chunk], "cursor": cursor,
                                              "has_more": more})
        return Response(STATE["cache"][key], mimetype="application/json")


@app.post("/2/users/get_current_account")
def dropbox_account():
    if not bearer_ok():
        return dropbox_error(401, "expired_access_token/..", "expired_access_token")
    return answer_json(DROPBOX_ACCOUNT)


@app.post("/2/files/list_folder")
def dropbox_list_folder():
    if not bearer_ok():
        return dropbox_error(401, "expired_access_token/..", "expired_access_token")
    body = request.get_json(silent=True) or {}
    if body.get("recursive") is False:
        return dropbox_children_page(body.get("path", ""), 0)
    return dropbox_page(-1, STATE["seq"], 0)


@app.post("/2/files/list_folder/continue")
def dropbox_list_continue():
    if not bearer_ok():
        return dropbox_error(401, "expired_access_token/..", "expired_access_token")
    cursor = (request.get_json(silent=True) or {}).get("cursor", "")
    if isinstance(cursor, str) and cursor.startswith("d."):
        _, offset, folder = cursor.split(".", 2)
        return dropbox_children_page(base64.urlsafe_b64decode(folder.encode()).decode(), int(offset))
    try:
        _, since, snap, offset = request.get_json()["cursor"].split(".")
        since, snap, offset = int(since), int(snap), int(offset)
    except (ValueError, KeyError, TypeError):
        return dropbox_error(409, "reset/...", "reset")
    if offset == 0 and since == snap:
        snap = STATE["seq"]
    return dropbox_page(since, snap, offset)


@app.post("/2/auth/token/revoke")
def dropbox_revoke():
    if not bearer_ok():
        return dropbox_error(401, "invalid_access_token/..", "invalid_access_token")
    with LOCK:
        STATE["access"].discard(request.headers.get("Authorization", "")[7:])
    return answer_json(None)


@app.post("/2/files/delete_v2")
def dropbox_delete():
    if not bearer_ok():
        return dropbox_error(401, "expired_access_token/..", "expired_access_token")
    path = request.get_json().get("path", "")
    with LOCK:
        entry = find_live(path=path)
        if not entry:
            return dropbox_error(409, "path_lookup/not_found/..", "path_lookup")
        delete_entry(entry["path"])
        STATE["cache"] = {}
        return answer_json({"metadata": dropbox_entry(entry)})


def dropbox_relocate(place_subtree):
    """move_v2 and copy_v2: the same checks, then `place_subtree(from, to)`."""
    if not bearer_ok():
        return dropbox_error(401, "expired_access_token/..", "expired_access_token")
    body = request.get_json()
    with LOCK:
        entry = find_live(path=body.get("from_path", ""))
        if not entry:
            return dropbox_error(409, "from_lookup/not_found/..", "from_lookup")
        if find_live(path=body["to_path"]):
            return dropbox_error(409, "to/conflict/file/..", "to")
        if not parent_exists(body["to_path"]):
            return dropbox_error(409, "to/not_found/..", "to")
        place_subtree(entry["path"], body["to_path"])
        STATE["cache"] = {}
        return answer_json({"metadata": dropbox_entry(find_live(path=body["to_path"]))})


@app.post("/2/files/move_v2")
def dropbox_move():
    return dropbox_relocate(move_subtree)


@app.post("/2/files/get_metadata")
def dropbox_metadata():
    if not bearer_ok():
        return dropbox_error(401, "expired_access_token/..", "expired_access_token")
    with LOCK:
        entry = find_live(path=request.get_json().get("path", ""))
        if not entry:
            return dropbox_error(409, "path/not_found/..", "path")
        return answer_json(dropbox_entry(entry))


@app.post("/2/files/download")
def dropbox_download():
    if not bearer_ok():
        return dropbox_error(401, "expired_access_token/..", "expired_access_token")
    try:
        path = json.loads(request.headers.get("Dropbox-API-Arg", ""))["path"]
    except (ValueError, KeyError, TypeError):
        return Response("Error in call to API function \"files/download\": bad Dropbox-API-Arg", 400)
    with LOCK:
        entry = find_live(path=path)
        if not entry or entry["folder"]:
            return dropbox_error(409, "path/not_found/..", "path")
        meta = dropbox_entry(entry)
        data = content_of(entry)
    return Response(data, mimetype="application/octet-stream", headers={"Dropbox-API-Result": json.dumps(meta)})


# ---- search ----------------------------------------------------------------
# Both providers match the query case-blind against names and contents of
# live files and folders, in path order.

def search_rows(query, extensions=None):
    needle = query.lower()
    rows = []
    for e in sorted(STATE["entries"].values(), key=lambda e: e["path"].lower()):
        if e["deleted"]:
            continue
        name = name_of(e["path"])
        by_name = needle in name.lower()
        by_content = not e["folder"] and e["content"] is not None and needle in e["content"].lower()
        if not (by_name or by_content):
            continue
        if extensions and (e["folder"] or name.rsplit(".", 1)[-1].lower() not in [x.lower() for x in extensions]):
            continue
        rows.append((e, "filename_and_content" if by_name and by_content else "filename" if by_name else "content"))
    return rows


def dropbox_search_page(key, offset):
    search = STATE["searches"][key]
    rows = search["rows"][offset:offset + search["size"]]
    more = offset + search["size"] < len(search["rows"])
    page = {"matches": [{"match_type": {".tag": tag}, "metadata": {".tag": "metadata", "metadata": dropbox_entry(e)}}
                        for e, tag in rows], "has_more": more}
    if more:
        page["cursor"] = "s.%s.%d" % (key, offset + search["size"])
    return answer_json(page)


@app.post("/2/files/search_v2")
def dropbox_search():
    if not bearer_ok():
        return dropbox_error(401, "expired_access_token/..", "expired_access_token")
    body = request.get_json()
    options = body.get("options", {})
    size = options.get("max_results", 100)
    if not isinstance(size, int) or size < 1 or size > 1000:
        return Response("Error in call to API function \"files/search_v2\": max_results out of range", 400)
    with LOCK:
        key = secrets.token_hex(4)
        STATE["searches"][key] = {"rows": search_rows(body.get("query", ""), options.get("file_extensions")),
                                  "size": size}
        return dropbox_search_page(key, 0)


@app.post("/2/files/search/continue_v2")
def dropbox_search_continue():
    if not bearer_ok():
        return dropbox_error(401, "expired_access_token/..", "expired_access_token")
    try:
        _, key, offset = request.get_json()["cursor"].split(".")
        offset = int(offset)
    except (ValueError, KeyError, TypeError):
        return dropbox_error(409, "invalid_argument/..", "invalid_argument")
    with LOCK:
        if key not in STATE["searches"]:
            return dropbox_error(409, "invalid_argument/..", "invalid_argument")
        return dropbox_search_page(key, offset)


def graph_search(rest):
    """root/search(q='...'): the OData string literal, its quotes doubled."""
    inner = rest[len("/me/drive/root/search(q="):]
    if not (inner.startswith("'") and inner.endswith("')")):
        return graph_error(400, "invalidRequest", "Invalid search expression")
    literal = inner[1:-2]
    if literal.replace("''", "").count("'"):
        return graph_error(400, "invalidRequest", "Syntax error: unterminated string literal")
    query = literal.replace("''", "'")
    top = int(request.args.get("$top", "200"))
    skip = int(request.args.get("$skiptoken", "0"))
    with LOCK:
        rows = search_rows(query)
        page = {"value": [graph_item(e) for e, _ in rows[skip:skip + top]]}
        if skip + top < len(rows):
            raw_path = raw_target().split("?", 1)[0]
            page["@odata.nextLink"] = graph_link(raw_path[len("/v1.0"):], **{"$top": str(top),
                                                                          "$skiptoken": str(skip + top)})
        return answer_json(page)


# ---- Microsoft Graph -------------------------------------------------------

def graph_link(path, **query):
    return request.host_url.rstrip("/") + "/v1.0" + path + ("?" + urlencode(query) if query else "")


def graph_delta(token):
    with LOCK:
        if token is None:
            since, snap, offset = -1, STATE["seq"], 0
        elif token.startswith("latest."):
            since, snap, offset = int(token.split(".")[1]), STATE["seq"], 0
        else:
            try:
                _, since, snap, offset = token.split(".")
                since, snap, offset = int(since), int(snap), int(offset)
            except ValueError:
                return graph_error(410, "resyncRequired", "Resync required. Replace any local items with the server's.")
        key = ("graph", since, snap, offset)
        if key not in STATE["cache"]:
            rows = listing(since, snap)
            size = STATE["page_size"]
            page = {"@odata.context": graph_link("/$metadata#Collection(driveItem)"),
                    "value": [graph_item(e) for e in rows[offset:offset + size]]}
            if STATE["graph_root"] and since < 0 and offset == 0:
                page["value"].insert(0, GRAPH_ROOT)
            if offset + size < len(rows):
                page["@odata.nextLink"] = graph_link("/me/drive/root/delta", token="p.%d.%d.%d" % (since, snap, offset + size))
            else:
                page["@odata.deltaLink"] = graph_link("/me/drive/root/delta", token="latest.%d" % snap)
            STATE["cache"][key] = json.dumps(page)
        return Response(STATE["cache"][key], mimetype="application/json")


def graph_children(folder, skip):
    with LOCK:
        prefix = "" if folder in ("", "/") else folder.rstrip("/")
        rows = [e for e in STATE["entries"].values() if not e["deleted"] and parent_of(e["path"]).lower() == prefix.lower()]
        rows.sort(key=lambda e: e["path"].lower())
        size = STATE["page_size"]
        page = {"value": [graph_item(e) for e in rows[skip:skip + size]]}
        if skip + size < len(rows):
            raw_path = raw_target().split("?", 1)[0]
            page["@odata.nextLink"] = graph_link(raw_path[len("/v1.0"):], **{"$skiptoken": str(skip + size)})
        return answer_json(page)


@app.route("/v1.0/<path:rest>", methods=["GET", "PATCH", "DELETE"])
def graph(rest):
    if not bearer_ok():
        return graph_error(401, "InvalidAuthenticationToken", "Access token has expired or is not yet valid.")
    rest = "/" + rest
    if rest == "/me":
        return answer_json(GRAPH_USER)
    if rest == "/me/drive/root/delta":
        return graph_delta(request.args.get("token"))
    if rest.startswith("/me/drive/root/search(q="):
        return graph_search(rest)
    skip = int(request.args.get("$skiptoken", "0"))
    if rest == "/me/drive/root/children":
        return graph_children("/", skip)
    if rest.startswith("/me/drive/root:"):
        inner = rest[len("/me/drive/root:"):]
        if inner.endswith(":/children"):
            return graph_children(inner[:-len(":/children")], skip)
        with LOCK:
            entry = find_live(path=inner.rstrip(":"))
            return answer_item(entry) if entry else graph_error(404, "itemNotFound", "Item not found")
    if rest.startswith("/me/drive/items/") and ":/" in rest and request.method == "GET":
        # "items/{id}:/name": an item by its name below a folder given by id.
        ident, _, name = rest[len("/me/drive/items/"):].partition(":/")
        with LOCK:
            folder = find_live(ident=ident)
            entry = find_live(path=folder["path"] + "/" + name.rstrip(":")) if folder else None
            return answer_item(entry) if entry else graph_error(404, "itemNotFound", "Item not found")
    if rest.startswith("/me/drive/items/"):
        ident, _, tail = rest[len("/me/drive/items/"):].partition("/")
        with LOCK:
            entry = find_live(ident=ident)
            if not entry:
                return graph_error(404, "itemNotFound", "Item not found")
            if tail == "children":
                folder = entry["path"]
            elif tail == "content":
                # Graph answers with a pre-authenticated address on another host.
                elsewhere = request.host_url.rstrip("/").replace("127.0.0.1", "localhost")
                return redirect(elsewhere + "/_fake/blob/" + ident + "?sig=" + secrets.token_hex(8), 302)
            elif request.method == "DELETE":
                delete_entry(entry["path"])
                STATE["cache"] = {}
                return Response(status=204)
            elif request.method == "PATCH":
                body = request.get_json()
                parent = parent_of(entry["path"])
                if "parentReference" in body:
                    target = find_live(ident=body["parentReference"]["id"])
                    parent = target["path"] if target else parent
                new_path = parent + "/" + body.get("name", name_of(entry["path"]))
                if new_path.lower() != entry["path"].lower() and find_live(path=new_path):
                    return graph_error(409, "nameAlreadyExists", "The specified item name already exists.")
                move_subtree(entry["path"], new_path)
                STATE["cache"] = {}
                return answer_json(graph_item(find_live(ident=ident)))
            else:
                return answer_item(entry)
        return graph_children(folder, skip)
    return graph_error(400, "invalidRequest", "Invalid request")


# ---- binary files and web links --------------------------------------------

@app.post("/_fake/bytes")
def control_bytes():
    raw = request.get_json()
    data = base64.b64decode(raw["base64"])
    with LOCK:
        add_entry({"path": raw["path"], "size": len(data), "id": raw.get("id")})
        entry = STATE["entries"][raw["path"].lower()]
        entry["data"] = data
        STATE["cache"] = {}
    return answer_json({"id": entry["id"]})


def answer_item(entry):
    if request.args.get("$select") == "webUrl":
        return answer_json({"webUrl": request.host_url + "onedrive/view/" + entry["id"]})
    return answer_json(graph_item(entry))


# ---- writes: uploads, folders, copies (Dropbox and Graph) -------------------

def live_subtree(path):
    key = path.lower()
    return [e for e in STATE["entries"].values()
            if not e["deleted"] and (e["path"].lower() == key or e["path"].lower().startswith(key + "/"))]


def move_subtree(old, new):
    """Moves an entry and everything below it, keeping their ids."""
    rows = sorted(live_subtree(old), key=lambda e: e["path"].count("/"))
    copies = [dict(e) for e in rows]
    delete_entry(old)
    for e in copies:
        store_entry(new + e["path"][len(old):], e, keep_id=True)


def copy_subtree(old, new):
    rows = sorted(live_subtree(old), key=lambda e: e["path"].count("/"))
    for e in [dict(e) for e in rows]:
        store_entry(new + e["path"][len(old):], e, keep_id=False)


def store_entry(path, like, keep_id):
    add_entry({"path": path, "folder": like["folder"], "size": like["size"], "modified": like["modified"],
               "content": like["content"], "id": like["id"] if keep_id else None})
    STATE["entries"][path.lower()]["data"] = like.get("data")


def store_upload(path, data):
    old = find_live(path=path)
    add_entry({"path": path, "size": len(data), "modified": "2024-05-01T12:00:00Z",
               "id": old["id"] if old else None})
    STATE["entries"][path.lower()]["data"] = data
    STATE["cache"] = {}
    return find_live(path=path)


def parent_exists(path):
    parent = parent_of(path)
    return parent == "" or (find_live(path=parent) or {}).get("folder", False)


def dropbox_children_page(folder, offset):
    """One page of a folder's direct entries (a path or "id:…"), as a one-level listing."""
    with LOCK:
        if folder.startswith("id:"):
            entry = find_live(ident=folder)
            if not entry:
                return dropbox_error(409, "path/not_found/..", "path")
            folder = entry["path"]
        elif folder not in ("", "/") and not (find_live(path=folder) or {}).get("folder"):
            return dropbox_error(409, "path/not_found/..", "path")
        prefix = "" if folder in ("", "/") else folder.rstrip("/").lower()
        rows = sorted((e for e in STATE["entries"].values()
                       if not e["deleted"] and parent_of(e["path"]).lower() == prefix), key=lambda e: e["path"].lower())
        size = STATE["page_size"]
        more = offset + size < len(rows)
        cursor = "d.%d.%s" % (offset + size, base64.urlsafe_b64encode(folder.encode()).decode())
        return answer_json({"entries": [dropbox_entry(e) for e in rows[offset:offset + size]], "cursor": cursor,
                            "has_more": more})


@app.get("/_fake/entries")
def control_entries():
    # The live drive: path, folder flag, size, id and the SHA-256 of each file's bytes.
    with LOCK:
        rows = sorted((e for e in STATE["entries"].values() if not e["deleted"]), key=lambda e: e["path"].lower())
        return answer_json([{"path": e["path"], "folder": e["folder"], "size": e["size"], "id": e["id"],
                             "sha256": None if e["folder"] else hashlib.sha256(content_of(e)).hexdigest()}
                            for e in rows])


@app.post("/2/files/upload")
def dropbox_upload():
    if not bearer_ok():
        return dropbox_error(401, "expired_access_token/..", "expired_access_token")
    try:
        arg = json.loads(request.headers.get("Dropbox-API-Arg", ""))
        path, mode = arg["path"], arg.get("mode", "add")
    except (ValueError, KeyError, TypeError):
        return Response("Error in call to API function \"files/upload\": bad Dropbox-API-Arg", 400)
    data = request.get_data()
    with LOCK:
        old = find_live(path=path)
        if old and (mode == "add" or old["folder"]):
            return dropbox_error(409, "path/conflict/file/..", "path")
        return answer_json(dropbox_entry(store_upload(path, data)))


@app.post("/2/files/create_folder_v2")
def dropbox_create_folder():
    if not bearer_ok():
        return dropbox_error(401, "expired_access_token/..", "expired_access_token")
    path = request.get_json().get("path", "")
    with LOCK:
        if find_live(path=path):
            return dropbox_error(409, "path/conflict/folder/..", "path")
        if not parent_exists(path):
            return dropbox_error(409, "path/not_found/..", "path")
        add_entry({"path": path, "folder": True})
        STATE["cache"] = {}
        return answer_json({"metadata": dropbox_entry(find_live(path=path))})


@app.post("/2/files/copy_v2")
def dropbox_copy():
    return dropbox_relocate(copy_subtree)


def graph_folder_path(rest):
    """The folder path of "root:/a/b:" or "items/{id}:" address parts, or None."""
    if rest.startswith("/me/drive/root:"):
        return rest[len("/me/drive/root:"):]
    ident = rest[len("/me/drive/items/"):]
    entry = find_live(ident=ident)
    return entry["path"] if entry and entry["folder"] else None


def graph_parent_and_name(rest, suffix):
    """Splits ".../root:/a/b/name:/content" or ".../items/{id}:/name:/content"."""
    inner = rest[:-len(suffix)]
    if inner.startswith("/me/drive/items/"):
        ident, _, name = inner[len("/me/drive/items/"):].partition(":/")
        entry = find_live(ident=ident)
        return (entry["path"] if entry and entry["folder"] else None), name
    path = inner[len("/me/drive/root:"):]
    return parent_of(path), name_of(path)


@app.route("/v1.0/<path:rest>", methods=["PUT", "POST"])
def graph_write(rest):
    if not bearer_ok():
        return graph_error(401, "InvalidAuthenticationToken", "Access token has expired or is not yet valid.")
    rest = "/" + rest
    behaviour = request.args.get("@microsoft.graph.conflictBehavior", "fail")
    with LOCK:
        if request.method == "PUT" and rest.endswith(":/content"):
            parent, name = graph_parent_and_name(rest, ":/content")
            if parent is None or not parent_exists(parent + "/" + name):
                return graph_error(404, "itemNotFound", "Item not found")
            old = find_live(path=parent + "/" + name)
            if old and (behaviour == "fail" or old["folder"]):
                return graph_error(409, "nameAlreadyExists", "The specified item name already exists.")
            return answer_json(graph_item(store_upload(parent + "/" + name, request.get_data())), 201)
        if request.method == "POST" and rest.endswith(":/createUploadSession"):
            parent, name = graph_parent_and_name(rest, ":/createUploadSession")
            if parent is None:
                return graph_error(404, "itemNotFound", "Item not found")
            behaviour = request.get_json()["item"]["@microsoft.graph.conflictBehavior"]
            if behaviour == "fail" and find_live(path=parent + "/" + name):
                return graph_error(409, "nameAlreadyExists", "The specified item name already exists.")
            sid = secrets.token_hex(6)
            STATE.setdefault("sessions", {})[sid] = {"path": parent + "/" + name, "data": b""}
            return answer_json({"uploadUrl": request.host_url.rstrip("/").replace("127.0.0.1", "localhost") +
                                "/up/" + sid, "expirationDateTime": "2030-01-01T00:00:00Z"})
        if request.method == "POST" and rest.endswith("/children"):
            folder = "" if rest == "/me/drive/root/children" else graph_folder_path(rest[:-len("/children")])
            if folder is None:
                return graph_error(404, "itemNotFound", "Item not found")
            name = request.get_json().get("name", "")
            path = folder + "/" + name
            if find_live(path=path):
                return graph_error(409, "nameAlreadyExists", "The specified item name already exists.")
            add_entry({"path": path, "folder": True})
            STATE["cache"] = {}
            return answer_json(graph_item(find_live(path=path)), 201)
        if request.method == "POST" and rest.startswith("/me/drive/items/") and rest.endswith("/copy"):
            entry = find_live(ident=rest[len("/me/drive/items/"):-len("/copy")])
            body = request.get_json()
            target = find_live(ident=body.get("parentReference", {}).get("id", ""))
            if not entry or not target:
                return graph_error(404, "itemNotFound", "Item not found")
            path = target["path"] + "/" + body.get("name", name_of(entry["path"]))
            if find_live(path=path):
                return graph_error(409, "nameAlreadyExists", "The specified item name already exists.")
            copy_subtree(entry["path"], path)
            STATE["cache"] = {}
            mid = secrets.token_hex(6)
            STATE.setdefault("monitors", {})[mid] = find_live(path=path)["id"]
            monitor = request.host_url.rstrip("/").replace("127.0.0.1", "localhost") + "/monitor/" + mid
            return Response(status=202, headers={"Location": monitor})
    return graph_error(400, "invalidRequest", "Invalid request")


@app.put("/up/<sid>")
def graph_session_chunk(sid):
    # The pre-authenticated upload address: no token is needed.
    with LOCK:
        session = STATE.get("sessions", {}).get(sid)
        if not session:
            return graph_error(404, "itemNotFound", "Upload session not found")
        try:
            first, rest = request.headers["Content-Range"][len("bytes "):].split("-")
            last, total = rest.split("/")
            first, last, total = int(first), int(last), int(total)
        except (KeyError, ValueError):
            return graph_error(400, "invalidRange", "Bad Content-Range")
        data = request.get_data()
        if first != len(session["data"]) or last - first + 1 != len(data):
            return graph_error(416, "invalidRange", "Range not expected")
        session["data"] += data
        if len(session["data"]) < total:
            return answer_json({"nextExpectedRanges": ["%d-" % len(session["data"])]}, 202)
        del STATE["sessions"][sid]
        return answer_json(graph_item(store_upload(session["path"], session["data"])), 201)


@app.get("/monitor/<mid>")
def graph_copy_monitor(mid):
    # The copy monitor: needs no token; the copy is done when first asked.
    with LOCK:
        ident = STATE.get("monitors", {}).get(mid)
        if not ident:
            return graph_error(404, "itemNotFound", "Monitor not found")
        return answer_json({"status": "completed", "resourceId": ident, "percentageComplete": 100})


@app.get("/_fake/blob/<ident>")
def graph_blob(ident):
    # A pre-authenticated download address: it needs no token, and logs whether one came.
    with LOCK:
        STATE["log"].append({"method": "GET", "path": raw_target(),
                             "headers": {h: request.headers[h] for h in LOGGED_HEADERS if h in request.headers},
                             "body": ""})
        entry = find_live(ident=ident)
        if not entry:
            return Response("gone", 404)
        data = content_of(entry)
    return Response(data, mimetype="application/octet-stream")


def main():
    logging.getLogger("werkzeug").setLevel(logging.ERROR)
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    server = make_server("127.0.0.1", args.port, app, threaded=True)
    print("PORT %d" % server.server_port, flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
