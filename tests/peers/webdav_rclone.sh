#!/usr/bin/env bash
# `rclone serve webdav` of SHARE on a free loopback port with Basic
# authentication and no directory cache. Prints "PORT <port>" once it
# answers, then runs until SIGTERM.
#
#   webdav_rclone.sh SHARE USER PASSWORD
set -euo pipefail
share=$1 user=$2 pass=$3
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
export RCLONE_CONFIG=/dev/null
rclone serve webdav "$share" --addr "127.0.0.1:$port" --user "$user" --pass "$pass" --dir-cache-time 0s \
  --log-level ERROR &
pid=$!
trap 'kill -TERM $pid 2>/dev/null; wait $pid 2>/dev/null; exit 0' TERM INT
for _ in $(seq 1 200); do
  if python3 -c "import socket; socket.create_connection(('127.0.0.1',$port),0.2).close()" 2>/dev/null; then
    echo "PORT $port"
    wait $pid
    exit 0
  fi
  kill -0 $pid 2>/dev/null || exit 1
  sleep 0.05
done
kill -TERM $pid
exit 1
