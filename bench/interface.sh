#!/usr/bin/env bash
# Prints the interface's cold start to its first painted layout, the
# p50/p99 of 1,000 command round trips through the real bridge, and a name
# typed into the filter bar to its first rows painted, measured in the real
# window under Xvfb (the end-to-end harness). Build first.
set -euo pipefail
cd "$(dirname "$0")/.."
E2E_ONLY=../bench/interface/start_and_bridge.bench.mjs bash e2e/run.sh 2>&1 |
  grep -E '^# (cold start|"|reference)|^# (pass|fail) ' | sed 's/^# //'
# A name typed into the filter bar to its first rows painted, over a catalogue
# of a million names, beside the native query's round trip through the bridge.
E2E_ONLY=../bench/interface/typed_name.bench.mjs bash e2e/run.sh 2>&1 |
  grep -E '^# (typed name|reference)|^# (pass|fail) ' | sed 's/^# //'
