#!/usr/bin/env bash
# Prints how fast the file views are on large folders in the real window
# under Xvfb (the end-to-end harness): the first rows of a 10,000-child
# folder after opening it, and a 50,000-row flat list scrolled top to bottom,
# each beside the native listing command alone. Build first.
set -euo pipefail
cd "$(dirname "$0")/.."
E2E_ONLY=../bench/interface/file_views.bench.mjs bash e2e/run.sh 2>&1 |
  grep -E '^# (open|scroll|reference)|^# (pass|fail|skipped) ' | sed 's/^# //'
