#!/usr/bin/env bash
# Configures and builds everything into build/ (interface included when ui/ exists).
set -euo pipefail
cd "$(dirname "$0")/.."
# ccache shares compiled objects between checkouts wherever they lie: paths under
# the checkout are hashed relative to it, and the build folder itself is not hashed.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
# Precompiled headers are cached too: ccache must be told to trust them.
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
if [ -f ui/package.json ]; then
  (cd ui && { [ -d node_modules ] && [ node_modules -nt package-lock.json ] || npm ci --prefer-offline --no-audit --no-fund; })
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# QUILLMOOR_JOBS caps the parallel compiles (several checkouts building at once).
# No load limit: on a machine busy with other work the load stays above any
# limit tied to the core count, and the build would run one compile at a time.
jobs=${QUILLMOOR_JOBS:-$(nproc)}
cmake --build build -j"$jobs"
