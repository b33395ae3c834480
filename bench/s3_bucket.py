#!/usr/bin/env python3
"""Fills and lists an S3 bucket with boto3, the reference beside our sweep.

  s3_bucket.py seed PORT BUCKET COUNT   creates the bucket and COUNT small keys
  s3_bucket.py list PORT BUCKET         paginated ListObjectsV2; prints "<seconds> <keys>"
"""
import sys
import time
from concurrent.futures import ThreadPoolExecutor

import boto3


def client(port):
    return boto3.client("s3", endpoint_url=f"http://127.0.0.1:{port}", region_name="us-east-1",
                        aws_access_key_id="AKIDEXAMPLE", aws_secret_access_key="secret")


def seed(port, bucket, count):
    s3 = client(port)
    s3.create_bucket(Bucket=bucket)
    # A layout with depth: 50 top folders, 20 below each, files inside.
    keys = [f"d{i % 50:02}/s{(i // 50) % 20:02}/file-{i:06}.txt" for i in range(count)]
    with ThreadPoolExecutor(16) as pool:
        list(pool.map(lambda k: s3.put_object(Bucket=bucket, Key=k, Body=b"x"), keys))


def list_all(port, bucket):
    s3 = client(port)
    start = time.perf_counter()
    total = 0
    for page in s3.get_paginator("list_objects_v2").paginate(Bucket=bucket, PaginationConfig={"PageSize": 1000}):
        total += len(page.get("Contents", []))
    print(f"{time.perf_counter() - start:.3f} {total}", flush=True)


if __name__ == "__main__":
    if sys.argv[1] == "seed":
        seed(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    else:
        list_all(sys.argv[2], sys.argv[3])
