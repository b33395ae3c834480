#!/usr/bin/env python3
"""Makes moto check signatures, with one access key that may do anything.

Usage: moto_access_key.py PORT. Creates an IAM user with an allow-all
policy and an access key on the moto server at 127.0.0.1:PORT, then turns
signature checking on, and prints "<key id> <secret>".
"""
import json
import sys
import urllib.request

import boto3

endpoint = f"http://127.0.0.1:{sys.argv[1]}"
iam = boto3.client("iam", endpoint_url=endpoint, region_name="us-east-1",
                   aws_access_key_id="setup", aws_secret_access_key="setup")
iam.create_user(UserName="tester")
iam.put_user_policy(UserName="tester", PolicyName="all", PolicyDocument=json.dumps(
    {"Version": "2012-10-17", "Statement": [{"Effect": "Allow", "Action": "*", "Resource": "*"}]}))
key = iam.create_access_key(UserName="tester")["AccessKey"]
for count in ("inf", "0"):
    request = urllib.request.Request(f"{endpoint}/moto-api/reset-auth", data=count.encode(), method="POST",
                                     headers={"Content-Type": "text/plain"})
    urllib.request.urlopen(request).read()
print(key["AccessKeyId"], key["SecretAccessKey"], flush=True)
