#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (corpus_<target>/ beside this
script). Each seed is small; the cases that once found a fault are among
them. Run it again after changing a case; ctest replays what it wrote."""

import bz2
import gzip
import io
import lzma
import json
import os
import plistlib
import shutil
import struct
import tarfile
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
FIXED_TIME = (2020, 9, 13, 12, 0, 0)


def corpus(name, seeds):
    folder = os.path.join(HERE, "corpus_" + name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for seed, data in seeds.items():
        with open(os.path.join(folder, seed), "wb") as out:
            out.write(data)


def tar_bytes(members):
    """members: (name, kind, data_or_target, mode)"""
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.GNU_FORMAT) as tar:
        for name, kind, value, mode in members:
            info = tarfile.TarInfo(name)
            info.mode = mode
            info.mtime = 1_600_000_000
            if kind == "file":
                info.size = len(value)
                tar.addfile(info, io.BytesIO(value))
                continue
            info.type = {"dir": tarfile.DIRTYPE, "symlink": tarfile.SYMTYPE, "hardlink": tarfile.LNKTYPE,
                         "char": tarfile.CHRTYPE, "fifo": tarfile.FIFOTYPE}[kind]
            if kind in ("symlink", "hardlink"):
                info.linkname = value
            tar.addfile(info)
    return buffer.getvalue()


def zip_bytes(members, symlinks=()):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in members:
            z.writestr(zipfile.ZipInfo(name, date_time=FIXED_TIME), data, zipfile.ZIP_DEFLATED)
        for name, target in symlinks:
            info = zipfile.ZipInfo(name, date_time=FIXED_TIME)
            info.external_attr = (0o120777 << 16)
            info.create_system = 3
            z.writestr(info, target)
    return buffer.getvalue()


DEEP = "/".join(["d"] * 10)
LINK_TRICKS = tar_bytes([
    (DEEP + "/l", "symlink", "/".join([".."] * 10) + "/etc", 0o777),
    ("etc_link", "hardlink", DEEP + "/l", 0o644),
    ("sub/", "dir", None, 0o755),
    ("sub/up", "symlink", "..", 0o777),
    ("x", "hardlink", "sub/up", 0o644),
    ("x/escaped.txt", "file", b"x", 0o644),
    ("sub/b.txt", "file", b"beta", 0o644),
    ("sub/sibling", "symlink", "b.txt", 0o777),
    ("copy", "hardlink", "sub/sibling", 0o644),
])
NAME_TRICKS = tar_bytes([
    ("ok.txt", "file", b"fine", 0o644),
    ("../evil.txt", "file", b"up", 0o644),
    ("/tmp/qm-fuzz-absolute.txt", "file", b"abs", 0o644),
    ("tool", "file", b"#!/bin/sh\n", 0o4755),
    ("sticky/", "dir", None, 0o1777),
    ("null", "char", None, 0o644),
    ("pipe", "fifo", None, 0o644),
    ("l", "symlink", "sub", 0o777),
    ("l/through.txt", "file", b"x", 0o644),
    ("same.txt", "hardlink", "ok.txt", 0o644),
    ("outside", "hardlink", "../outside.txt", 0o644),
])
TREE = tar_bytes([("docs/", "dir", None, 0o755), ("docs/a.txt", "file", b"alpha", 0o644),
                  ("top.txt", "file", b"top", 0o644)])
ZIP_TREE = zip_bytes([("docs/a.txt", b"alpha"), ("docs/sub/b.txt", b"beta" * 100), ("top.txt", b"")],
                     symlinks=[("up", "../../outside.txt"), ("ok", "top.txt")])

corpus("extraction", {
    "tar_hard_link_to_symbolic_link": b"\x00" + LINK_TRICKS,
    "tar_names_and_special_files": b"\x00" + NAME_TRICKS,
    "tar_tree": b"\x00" + TREE,
    "zip_links": b"\x01" + ZIP_TREE,
    "tar_gz_tree": b"\x03" + gzip.compress(TREE, mtime=0),
    "empty_7z": b"\x02",
    # A link target past the longest name the system allows resolves nowhere.
    "zip_overlong_link_target": b"\x01" + zip_bytes([("docs/a.txt", b"alpha")],
                                                    symlinks=[("docs/sub/b.txt", "beta" * 100)]),
})

corpus("archive_listing", {
    "zip": b"\x00" + ZIP_TREE,
    "tar": b"\x01" + TREE,
    "tar_links": b"\x01" + LINK_TRICKS,
    "tar_gz": b"\x03" + gzip.compress(TREE, mtime=0),
    "tar_bz2": b"\x04" + bz2.compress(TREE),
    "tar_xz": b"\x05" + lzma.compress(TREE),
    "truncated_tar": b"\x01" + TREE[:700],
    "not_an_archive": b"\x00not an archive",
    "names_ending_in_dot": b"\x00" + zip_bytes([("up../.", b"x"), ("a/b/./", b"y"), ("c/d/.", b"z")]),
})

FOLDERS = "/".join(["d"] * 30)
corpus("glob", {
    "repeated_double_stars": b"\x01a/" + b"**/" * 12 + b"b\x00a/" + FOLDERS.encode() + b"/c",
    "repeated_stars": b"\x00" + b"*a" * 12 + b"*b\x00" + b"a" * 60,
    "folders_match": b"\x01a/**/x/**/b\x00a/1/x/2/3/b",
    "extension": b"\x01*.log\x00logs/today.log",
    "class": b"\x01[!a-c][[:digit:]]?\x00z9q",
    "escapes": b"\x00\\*\\?\\[x\\\\\x00*?[x\\",
    "unclosed": b"\x01foo[\x00foo[",
    "trailing_backslash": b"\x00x\\\x00x\\",
    "only_stars": b"\x01**\x00a/b/c",
})

corpus("urls", {
    "colon_host": b"https://User:pw.example.COM:443/a",
    "scheme_relative": b"//User:pw.example.COM:443/a",
    "ipv6": b"https://[::1]:8443/dav/x?q=1#f",
    "dots": b"http://h:8080/a/../b/./c%2e%2E/?q#f",
    "parentheses": b"se(cr)et",
    "apostrophe": b"it's-me",
    "query_parenthesis": b"ab)cd",
    "backslashes": b"https:\\\\h\\a\\b",
    "empty": b"",
})

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
RELS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"


def xlsx(sheet_data, strings):
    sst = "<sst xmlns=\"%s\">%s</sst>" % (MAIN, "".join("<si><t>%s</t></si>" % s for s in strings))
    return zip_bytes([
        ("xl/workbook.xml", "<workbook xmlns=\"%s\" xmlns:r=\"%s\"><sheets><sheet name=\"S\" sheetId=\"1\" "
                            "r:id=\"rId1\"/></sheets></workbook>" % (MAIN, RELS)),
        ("xl/_rels/workbook.xml.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                                       "relationships\"><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/>"
                                       "</Relationships>"),
        ("xl/sharedStrings.xml", sst),
        ("xl/worksheets/sheet1.xml", "<worksheet xmlns=\"%s\"><sheetData>%s</sheetData></worksheet>"
                                     % (MAIN, sheet_data)),
    ])


def xlsb_record(kind, payload):
    out = bytes([kind]) if kind < 0x80 else bytes([(kind & 0x7F) | 0x80, kind >> 7])
    size = len(payload)
    while True:
        byte = size & 0x7F
        size >>= 7
        out += bytes([byte | 0x80 if size else byte])
        if not size:
            return out + payload


def wide(text):
    units = text.encode("utf-16-le")
    return (len(units) // 2).to_bytes(4, "little") + units


def xlsb():
    workbook = xlsb_record(156, bytes(8) + wide("rId1") + wide("Binary"))
    strings = b"".join(xlsb_record(19, b"\x00" + wide(s)) for s in ["", "one", "two"] * 100)
    sheet = (xlsb_record(0, (0).to_bytes(4, "little") + bytes(8)) +
             xlsb_record(7, (0).to_bytes(4, "little") + bytes(4) + (299).to_bytes(4, "little")) +
             xlsb_record(5, (1).to_bytes(4, "little") + bytes(4) + bytes(8)) +
             xlsb_record(7, (2).to_bytes(4, "little") + bytes(4) + (9999).to_bytes(4, "little")))
    return zip_bytes([("xl/workbook.bin", workbook),
                      ("xl/_rels/workbook.bin.rels", "<Relationships><Relationship Id=\"rId1\" "
                                                     "Target=\"worksheets/sheet1.bin\"/></Relationships>"),
                      ("xl/sharedStrings.bin", strings), ("xl/worksheets/sheet1.bin", sheet)])


ODS = zip_bytes([("mimetype", "application/vnd.oasis.opendocument.spreadsheet"),
                 ("content.xml", "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:"
                                 "office:1.0\" xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
                                 "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body>"
                                 "<office:spreadsheet><table:table table:name=\"T\"><table:table-row "
                                 "table:number-rows-repeated=\"1000000\"><table:table-cell "
                                 "table:number-columns-repeated=\"16384\" office:value-type=\"float\" "
                                 "office:value=\"1\"/></table:table-row></table:table></office:spreadsheet>"
                                 "</office:body></office:document-content>")])
CELLS = "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>999</v></c><c r=\"B1\" t=\"s\"><v>7</v></c>" \
        "<c r=\"C1\" t=\"inlineStr\"><is><t>inline</t></is></c></row><row r=\"1048576\"><c r=\"XFD1048576\">" \
        "<v>1</v></c></row>"
corpus("sheets", {
    "xlsx_many_shared_strings": b"\x00" + xlsx(CELLS, [""] * 1000),
    "xlsx_missing_shared_string": b"\x00" + xlsx("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>5</v></c></row>", ["a"]),
    "xlsx_bad_index": b"\x00" + xlsx("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>x</v></c></row>", ["a"]),
    "xlsb": b"\x01" + xlsb(),
    "ods_repeats": b"\x02" + ODS,
    "xls_garbage": b"\x03\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1" + bytes(504),
    "detected_xlsx": b"\x04" + xlsx(CELLS, ["x"] * 10),
})

WORD = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"


def docx(body):
    return zip_bytes([("word/document.xml", "<w:document xmlns:w=\"%s\"><w:body>%s</w:body></w:document>"
                       % (WORD, body)),
                      ("word/numbering.xml", "<w:numbering xmlns:w=\"%s\"><w:abstractNum w:abstractNumId=\"0\">"
                       "<w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"decimal\"/></w:lvl></w:abstractNum><w:num w:numId=\"1\">"
                       "<w:abstractNumId w:val=\"0\"/></w:num></w:numbering>" % WORD)])


def para(text, props=""):
    return "<w:p>%s<w:r><w:rPr><w:b/></w:rPr><w:t>%s</w:t></w:r></w:p>" % (props, text)


PRESENTATION = "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" " \
               "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""


def slide(text, kind="title"):
    return "<p:sld %s><p:cSld><p:spTree><p:sp><p:nvSpPr><p:nvPr><p:ph type=\"%s\"/></p:nvPr></p:nvSpPr>" \
           "<p:txBody><a:p><a:r><a:t>%s</a:t></a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld></p:sld>" \
           % (PRESENTATION, kind, text)


DECK = zip_bytes([("ppt/slides/slide%d.xml" % i, slide("slide %d" % i)) for i in (1, 2, 10, 3)] +
                 [("ppt/notesSlides/notesSlide%d.xml" % i, slide("note %d" % i, "body")) for i in range(1, 200)])
corpus("office", {
    "docx_styles": b"\x00" + docx(para("Heading", "<w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr>") +
                                  para("item", "<w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/>"
                                               "</w:numPr></w:pPr>") + para("body &amp; more")),
    "docx_tiny_paragraphs": b"\x00" + docx(para("a") * 5000),
    "docx_unreadable_only_paragraph": b"\x00" + docx("<w:p><w:r></w:x></w:r></w:p>"),
    "docx_malformed_after_text": b"\x00" + docx(para("kept") + "<w:p><w:r></w:x>"),
    "pptx_many_notes": b"\x01" + DECK,
    "pptx_encrypted_like": b"\x01PK\x03\x04" + bytes(40),
})

corpus("text", {
    "nuls": bytes(4096),
    "invalid_utf8": b"bad\xff\xfe\xc0\xaf\xed\xa0\x80 ok \xe2\x82",
    "unicode_spaces": "\u00a0\u3000 trim me \u2028".encode(),
    "json_object": b'{"a":[1,2.5,"x\\u0000y",true,null],"b":{"c":"d"}}',
    "json_duplicate": b'{"a":1,"a":2}',
    "json_deep": b"[" * 600 + b"]" * 600,
    "json_bad_escape": b'"\\ud800"',
    "mixed_controls": b"line\r\nfeed\ttab\x01\x02\x1b[0m\"quote\\",
})


def raw_deflate(data, level=9):
    compressor = zlib.compressobj(level, zlib.DEFLATED, -15)
    return compressor.compress(data) + compressor.flush()


corpus("deflate64", {
    "short_text": b"\x07" + raw_deflate(b"hello deflate64 hello deflate64 hello"),
    "long_run": b"\x01" + raw_deflate(b"a" * 70000),
    "stored": b"\x10" + raw_deflate(bytes(range(256)) * 8, level=0),
    "fixed_codes": b"\x03" + raw_deflate(b"abcabcabc" * 50, level=1),
    "empty": b"\x00",
    "garbage": b"\x05\xff\xff\xff\xff\x00\x13\x37",
})

MULTISTATUS = b"""<?xml version="1.0" encoding="utf-8"?>
<d:multistatus xmlns:d="DAV:"><d:response><d:href>/dav/a%20b/</d:href><d:propstat><d:prop>
<d:resourcetype><d:collection/></d:resourcetype><d:getetag>"e1"</d:getetag></d:prop>
<d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response><d:response><d:href>/dav/f.txt</d:href>
<d:propstat><d:prop><d:getcontentlength>12</d:getcontentlength><d:getlastmodified>Sun, 13 Sep 2020 12:26:40 GMT
</d:getlastmodified></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat><d:propstat><d:prop><d:x/></d:prop>
<d:status>HTTP/1.1 404 Not Found</d:status></d:propstat></d:response></d:multistatus>"""
corpus("share_xml", {
    "multistatus": b"\x05" + MULTISTATUS,
    "multistatus_cut": b"\x02" + MULTISTATUS[:300],
    "entity_declaration": b"\x01<!DOCTYPE d [<!ENTITY x \"xxxxxxxxxx\">]><d:multistatus xmlns:d=\"DAV:\">"
                          b"<d:response><d:href>&x;&x;</d:href></d:response></d:multistatus>",
    "s3_listing": b"\x09<ListBucketResult><IsTruncated>true</IsTruncated><Contents><Key>a/b.txt</Key>"
                  b"<Size>5</Size><LastModified>2020-09-13T12:26:40.000Z</LastModified><ETag>\"e\"</ETag>"
                  b"</Contents><NextContinuationToken>t</NextContinuationToken></ListBucketResult>",
    "s3_error": b"\x00<Error><Code>NoSuchKey</Code><Message>gone</Message></Error>",
    "s3_delete": b"\x00<DeleteResult><Error><Key>k</Key><Code>AccessDenied</Code></Error></DeleteResult>",
    "status_line": b"\x00HTTP/1.1 207 Multi-Status",
})

corpus("cloud_pages", {
    "dropbox_listing": b"\x00" + json.dumps({"entries": [
        {".tag": "file", "name": "a.txt", "path_display": "/A.txt", "path_lower": "/a.txt", "id": "id:1",
         "size": 5, "server_modified": "2020-09-13T12:26:40Z", "rev": "1"},
        {".tag": "folder", "name": "d", "path_display": "/d", "path_lower": "/d", "id": "id:2"},
        {".tag": "deleted", "name": "x", "path_lower": "/x"}], "cursor": "c", "has_more": False}).encode(),
    "dropbox_search": b"\x01" + json.dumps({"matches": [{"metadata": {".tag": "metadata", "metadata": {
        ".tag": "file", "name": "a", "path_lower": "/a", "id": "id:1", "size": 1}}}], "has_more": False}).encode(),
    "graph_delta": b"\x02" + json.dumps({"value": [
        {"id": "1", "name": "a.txt", "size": 5, "file": {}, "parentReference": {"path": "/drive/root:"},
         "lastModifiedDateTime": "2020-09-13T12:26:40Z"},
        {"id": "2", "name": "gone", "deleted": {}}], "@odata.deltaLink": "https://graph/delta?token=1"}).encode(),
    "graph_children": b"\x03" + json.dumps({"value": [{"id": "1", "name": "d", "folder": {"childCount": 0}}],
                                             "@odata.nextLink": "https://graph/next"}).encode(),
    "deep": b"\x00" + b'{"entries":' + b"[" * 3000 + b"]" * 3000 + b"}",
    "duplicate_keys": b"\x02" + b'{"value":[],"value":[{"id":"1"}]}',
})


def tool_call(name, arguments, request_id=1):
    return json.dumps({"jsonrpc": "2.0", "id": request_id, "method": "tools/call",
                       "params": {"name": name, "arguments": arguments}}).encode()


corpus("mcp_inputs", {
    "initialize": b'{"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-03-26"}}',
    "search": tool_call("search_files", {"query": "report", "mode": "name", "limit": 20,
                                         "filters": {"extensions": ["pdf"], "minSize": 1}}),
    "browse": tool_call("browse_folder", {"sourceId": 1, "path": "/docs", "sortBy": "name", "sortDir": "asc"}),
    "get_file": tool_call("get_file", {"fileId": 12}),
    "huge_id": b'{"jsonrpc":"2.0","id":123456789012345678901234567890,"method":"ping"}',
    "float_id": b'{"jsonrpc":"2.0","id":1.0e3,"method":"ping"}',
    "duplicate": b'{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_file",'
                 b'"arguments":{"fileId":1,"fileId":2}}}',
    "deep": b'{"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"arguments":' + b"[" * 2000 +
            b"]" * 2000 + b"}}",
    "not_json": b"{\"jsonrpc\":",
})


def png(width, height, pixels=None):
    def chunk(kind, payload):
        return (struct.pack(">I", len(payload)) + kind + payload +
                struct.pack(">I", zlib.crc32(kind + payload) & 0xFFFFFFFF))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    raw = pixels if pixels is not None else b"".join(b"\x00" + b"\x80\x40\x20\xff" * width for _ in range(height))
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def icns(chunks):
    body = b"".join(kind + struct.pack(">I", len(data) + 8) + data for kind, data in chunks)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


SMALL_PNG = png(4, 4)
corpus("icons", {
    "png": b"\x04" + SMALL_PNG,
    "icns_png": b"\x01" + icns([(b"ic07", SMALL_PNG), (b"ic08", png(8, 8))]),
    "icns_lying_length": b"\x00icns\x00\x00\x00\x10ic07\xff\xff\xff\xff",
    "png_bomb_header": b"\x04" + png(100000, 100000, pixels=b"\x00" * 64),
    "garbage": b"\x05not an image",
})


def binary_plist(objects, top=0):
    """objects: the encoded objects in order; one-byte offsets and references."""
    body, offsets = b"bplist00", []
    for data in objects:
        offsets.append(len(body))
        body += data
    table = len(body)
    return body + bytes(offsets) + bytes(6) + b"\x01\x01" + struct.pack(">QQQ", len(objects), top, table)


INFO = {"CFBundleDisplayName": "Caf\u00e9 App", "CFBundleName": "Cafe", "CFBundleIconFile": "AppIcon.png"}
corpus("plists", {
    "xml_with_icon": b"\x01" + plistlib.dumps(INFO, fmt=plistlib.FMT_XML),
    "binary_with_icon": b"\x01" + plistlib.dumps(INFO, fmt=plistlib.FMT_BINARY),
    "icon_name_steps_out": b"\x01" + plistlib.dumps({"CFBundleName": "x", "CFBundleIconFile": "../../../etc/passwd"}),
    "icon_name_absolute": b"\x01" + plistlib.dumps({"CFBundleIconName": "/etc/passwd"}),
    "name_not_a_string": b"\x00" + plistlib.dumps({"CFBundleDisplayName": [1, 2.5, True, b"data"]},
                                                   fmt=plistlib.FMT_BINARY),
    "root_not_a_dictionary": b"\x00" + plistlib.dumps(["CFBundleName", "x"]),
    "deep_arrays": b"\x00<plist><dict><key>k</key>" + b"<array>" * 3000 + b"</array>" * 3000 + b"</dict></plist>",
    "entity_declaration": b"\x00<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
                          b"\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><plist><dict><key>CFBundleName</key>"
                          b"<string>&b;&b;</string></dict></plist>",
    "binary_name_with_nul": b"\x00" + binary_plist([b"\xd1\x01\x02", b"\x5f\x10\x13CFBundleDisplayName",
                                                   b"\x55Caf\x00e"]),
    "binary_utf16_name_with_nul": b"\x00" + binary_plist([b"\xd1\x01\x02", b"\x5cCFBundleName",
                                                         b"\x65" + "Caf\x00\u00e9".encode("utf-16-be")]),
    "binary_self_reference": b"\x00" + binary_plist([b"\xa1\x00"]),
    "binary_mutual_reference": b"\x00" + binary_plist([b"\xa1\x01", b"\xd1\x02\x00", b"\x51k"]),
    "binary_lying_count": b"\x00" + binary_plist([b"\xaf\x13\xff\xff\xff\xff"]),
    "binary_offset_out_of_range": b"\x00bplist00\x08\xf0" + bytes(6) + b"\x01\x01" +
                                  struct.pack(">QQQ", 1 << 40, 0, 9),
    "binary_cut": b"\x00" + plistlib.dumps(INFO, fmt=plistlib.FMT_BINARY)[:-20],
    "not_a_plist": b"\x00not a property list",
    "empty": b"",
})


def biff_record(kind, payload=b""):
    return struct.pack("<HH", kind, len(payload)) + payload


def biff_short_text(text, wide=False):
    data = text.encode("utf-16-le") if wide else text.encode("latin-1")
    return bytes([len(text), 1 if wide else 0]) + data


def biff_text(text):
    return struct.pack("<HB", len(text), 0) + text.encode("latin-1")


def biff_formula(row, col, style, result):
    return biff_record(0x0006, struct.pack("<HHH", row, col, style) + result + bytes(6) + b"\x03\x00\x1e\x01\x00")


def biff_workbook(sheet_records, globals_extra=b"", name="Sheet1", wide_name=False, version=0x0600,
                  offset_shift=0, sheet_offset=None):
    """A globals substream naming one sheet, then that sheet's substream."""
    def globals_stream(offset):
        return (biff_record(0x0809, struct.pack("<HH", version, 0x0005) + bytes(12)) + globals_extra +
                biff_record(0x0085, struct.pack("<IH", offset, 0) + biff_short_text(name, wide_name)) +
                biff_record(0x000A))
    offset = len(globals_stream(0))
    sheet = biff_record(0x0809, struct.pack("<HH", 0x0600, 0x0010) + bytes(12)) + sheet_records + biff_record(0x000A)
    return globals_stream(offset + offset_shift if sheet_offset is None else sheet_offset) + sheet


def number(value):
    return struct.pack("<d", value)


def special(kind, value=0):
    return bytes([kind, 0, value, 0, 0, 0, 0xFF, 0xFF])


DATE_STYLES = (biff_record(0x0022, b"\x01\x00") + biff_record(0x041E, struct.pack("<H", 164) + biff_text("yyyy-mm-dd")) +
               biff_record(0x00E0, struct.pack("<HH", 0, 0) + bytes(16)) +
               biff_record(0x00E0, struct.pack("<HH", 0, 164) + bytes(16)))
RESULTS = (biff_formula(0, 0, 0, number(2.5)) + biff_formula(0, 1, 1, number(44000.75)) +
           biff_formula(1, 0, 0, special(0)) + biff_record(0x0207, biff_text("text result")) +
           biff_formula(1, 1, 0, special(1, 1)) + biff_formula(1, 2, 0, special(2, 0x07)) +
           biff_formula(1, 3, 0, special(2, 0x99)) + biff_formula(1, 4, 0, special(3)) +
           biff_record(0x0205, struct.pack("<HHHBB", 2, 0, 0, 1, 0)) +
           biff_record(0x0205, struct.pack("<HHHBB", 2, 1, 0, 0x2A, 1)) +
           biff_record(0x0205, struct.pack("<HHHBB", 2, 2, 0, 0x55, 1)))
corpus("biff_cells", {
    "results_and_constants": biff_workbook(RESULTS, DATE_STYLES),
    "wide_sheet_name": biff_workbook(RESULTS, name="Sheet1", wide_name=True),
    "other_sheet_only": biff_workbook(RESULTS, name="Other"),
    "text_result_without_string": biff_workbook(biff_formula(0, 0, 0, special(0)) + biff_formula(0, 1, 0, number(1))),
    "empty_string_result": biff_workbook(biff_formula(0, 0, 0, special(0)) + biff_record(0x0207, biff_text(""))),
    "string_count_beyond_record": biff_workbook(biff_formula(0, 0, 0, special(0)) +
                                                biff_record(0x0207, b"\xff\xff\x01ab")),
    "short_cell_record": biff_workbook(biff_record(0x0006, b"\x00\x00\x01") + biff_formula(0, 0, 0, number(1))),
    "embedded_chart_substream": biff_workbook(biff_record(0x0809, struct.pack("<HH", 0x0600, 0x0020) + bytes(12)) +
                                              biff_formula(5, 5, 0, number(9)) + biff_record(0x000A) +
                                              biff_formula(0, 0, 0, number(1))),
    "sheet_offset_into_globals": biff_workbook(RESULTS, sheet_offset=0),
    "sheet_offset_beyond_stream": biff_workbook(RESULTS, sheet_offset=0xFFFFFFFF),
    "sheet_offset_mid_record": biff_workbook(RESULTS, offset_shift=3),
    "sheet_never_ends": biff_workbook(RESULTS)[:-4],
    "encrypted": biff_workbook(RESULTS, biff_record(0x002F, bytes(54))),
    "biff5": biff_workbook(RESULTS, version=0x0500),
    "record_cut_off": biff_workbook(RESULTS)[:-9],
    "no_begin_record": biff_record(0x000A),
    "empty": b"",
})

corpus("oauth_callback", {
    "code_and_state": b"GET /callback?code=abc%2Fdef&state=xyz+1 HTTP/1.1\r\nHost: 127.0.0.1:8400\r\n\r\n",
    "provider_error": b"GET /callback?error=server_error&error_description=It+broke%0A%1B%5B31m&state=s HTTP/1.1\r\n"
                      b"Host: localhost:8400\r\n\r\n",
    "declined": b"GET /callback?error=access_denied HTTP/1.1\r\nHost: LOCALHOST:8400\r\n\r\n",
    "two_hosts": b"GET /callback?code=a&state=b HTTP/1.1\r\nHost: 127.0.0.1:8400\r\nhost: evil.example:8400\r\n\r\n",
    "rebound_host": b"GET /callback?code=a&state=b HTTP/1.1\r\nHost: evil.example:8400\r\n\r\n",
    "invalid_utf8": b"GET /callback?code=%C3%28&state=%FF HTTP/1.1\r\nHost: 127.0.0.1:8400\r\n\r\n",
    "truncated_escape": b"GET /callback?code=%4&state=% HTTP/1.1\r\n",
    "not_the_callback": b"POST /other?code=a&state=b HTTP/1.1\r\n\r\n",
    "markup": b"<script>alert('x')</script>&\"",
    "page_markup": b"</body></html>\n",
    # An error code of bytes that are not text once reached the error text as they were.
    "error_not_utf8": b"GET /callback?error=\x98ccess_denied HTTP/1.1\r\nHost: LOCALHOST:840/1\n\r\n",
    "empty": b"",
})


def wal_checksum(data, big_endian, s1=0, s2=0):
    """SQLite's log checksum over `data` (a multiple of 8 bytes)."""
    order = ">" if big_endian else "<"
    for at in range(0, len(data), 8):
        x0, x1 = struct.unpack(order + "II", data[at:at + 8])
        s1 = (s1 + x0 + s2) & 0xFFFFFFFF
        s2 = (s2 + x1 + s1) & 0xFFFFFFFF
    return s1, s2


def wal_bytes(page_size=4096, salts=(7, 9), frames=1, big_endian=True, bad_checksum=False):
    magic = 0x377F0683 if big_endian else 0x377F0682
    head = struct.pack(">IIIIII", magic, 3007000, page_size, 0, salts[0], salts[1])
    s1, s2 = wal_checksum(head, big_endian)
    if bad_checksum:
        s1 ^= 1
    out = head + struct.pack(">II", s1, s2)
    for n in range(frames):
        page = bytes([n + 1]) * page_size
        frame = struct.pack(">IIII", n + 1, n + 1 if n + 1 == frames else 0, salts[0], salts[1])
        f1, f2 = wal_checksum(frame[:8] + page, big_endian, s1, s2)
        out += frame + struct.pack(">II", f1, f2) + page
    return out


corpus("wal_header", {
    "one_frame": wal_bytes(),
    "little_endian_checksums": wal_bytes(big_endian=False),
    "header_only": wal_bytes(frames=0),
    "bad_checksum": wal_bytes(bad_checksum=True),
    "other_page_size": wal_bytes(page_size=1024, frames=2),
    "page_size_not_a_power": wal_bytes(page_size=3000, frames=0),
    "page_size_too_large": wal_bytes(page_size=131072, frames=0),
    "frame_cut_off": wal_bytes()[:32 + 24 + 100],
    "sealed_mark_same_salts": b"sealed 7 9\nfile 1 2 3 4\0" + wal_bytes(),
    "running_mark_wrapped_salt": b"running 4294967295\n\0" + wal_bytes(salts=(3, 9)),
    "mark_not_a_number": b"sealed x y\n\0" + wal_bytes(),
    "short": b"\x37\x7f\x06",
    "empty": b"",
})
