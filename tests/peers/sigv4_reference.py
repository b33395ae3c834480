#!/usr/bin/env python3
"""Signs requests with botocore's S3SigV4Auth at a fixed clock.

Reads one JSON object per line from the file named by its argument (or stdin):
  {"method", "url", "headers": [[name, value], ...], "body", "payload_hash",
   "unix": seconds, "region", "access_key", "secret_key"}
A payload_hash of "UNSIGNED-PAYLOAD" asks botocore to leave the body unsigned.
and writes the Authorization header botocore computes, one per line.
"""
import datetime
import json
import sys

import botocore.auth
from botocore.awsrequest import AWSRequest
from botocore.config import Config
from botocore.credentials import Credentials


def sign(case):
    fixed = datetime.datetime.fromtimestamp(case["unix"], datetime.timezone.utc).replace(tzinfo=None)
    botocore.auth.get_current_datetime = lambda *a, **k: fixed
    request = AWSRequest(method=case["method"], url=case["url"], data=case.get("body", "").encode("utf-8"))
    for name, value in case["headers"]:
        if name == "x-amz-date":
            continue  # botocore writes its own from the clock
        request.headers[name] = value
    request.headers["x-amz-content-sha256"] = case["payload_hash"]
    if case["payload_hash"] == "UNSIGNED-PAYLOAD":
        # botocore signs the body unless told not to; it then signs "UNSIGNED-PAYLOAD" itself.
        request.context["client_config"] = Config(s3={"payload_signing_enabled": False})
    credentials = Credentials(case["access_key"], case["secret_key"])
    botocore.auth.S3SigV4Auth(credentials, "s3", case["region"]).add_auth(request)
    return request.headers["Authorization"]


source = open(sys.argv[1], encoding="utf-8") if len(sys.argv) > 1 else sys.stdin
for line in source:
    if line.strip():
        print(sign(json.loads(line)), flush=True)
