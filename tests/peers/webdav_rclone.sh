#!/usr/bin/env bash
# `rclone serve webdav` of SHARE on a loopback port it binds itself, with
# Basic authentication and no directory cache. Prints "PORT <port>" once it
# listens, then runs until SIGTERM.
#
#   webdav_rclone.sh SHARE USER PASSWORD
set -euo pipefail
share=$1 user=$2 pass=$3
log=$(mktemp)
export RCLONE_CONFIG=/dev/null
# rclone names the port it was given in its "started on" notice.
rclone serve webdav "$share" --addr 127.0.0.1:0 --user "$user" --pass "$pass" --dir-cache-time 0s \
  --log-level NOTICE --log-file "$log" &
pid=$!
trap 'kill -TERM $pid 2>/dev/null; wait $pid 2>/dev/null; rm -f "$log"; exit 0' TERM INT
for _ in $(seq 1 200); do
  port=$(grep -o 'started on http://127\.0\.0\.1:[0-9]*' "$log" | head -1 | sed 's/.*://') || true
  if [ -n "$port" ]; then
    echo "PORT $port"
    wait $pid
    rm -f "$log"
    exit 0
  fi
  kill -0 $pid 2>/dev/null || break
  sleep 0.05
done
kill -TERM $pid 2>/dev/null || true
cat "$log" >&2
rm -f "$log"
exit 1
