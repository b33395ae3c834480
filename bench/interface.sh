#!/usr/bin/env bash
# Prints the interface's cold start to its first painted layout and the
# p50/p99 of 1,000 command round trips through the real bridge, measured in
# the real window under Xvfb (the end-to-end harness). Build first.
set -euo pipefail
cd "$(dirname "$0")/.."
E2E_ONLY=../bench/interface/start_and_bridge.bench.mjs bash e2e/run.sh 2>&1 |
  grep -E '^# (cold start|"|reference)|^# (pass|fail) ' | sed 's/^# //'
