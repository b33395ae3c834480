#!/usr/bin/env bash
# Fuzzes one target of tests/fuzz for a while: scripts/fuzz.sh <target> [seconds] [jobs]
# (targets: extraction archive_listing deflate64 glob urls share_xml cloud_pages mcp_inputs icons
# sheets office text plists biff_cells oauth_callback wal_header).
#
# clang cannot build the project against this libstdc++, so the targets are
# built with g++ in build-fuzz/: -fsanitize-coverage=trace-pc marks every
# edge, tests/fuzz/engine_coverage.cpp turns those marks into the counters
# libFuzzer reads, and libFuzzer's engine (clang's runtime archive) drives the
# run under AddressSanitizer and UndefinedBehaviorSanitizer. New inputs go to
# build-fuzz/corpus/<target>; the committed seeds are only read. A crash is
# written to build-fuzz/crash-*: add it to the target's seeds in
# tests/fuzz/make_corpora.py once it is fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: scripts/fuzz.sh <target> [seconds] [jobs]}
seconds=${2:-600}
jobs=${3:-1}
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fsanitize-coverage=trace-pc -fno-omit-frame-pointer"
# The flags go to the build type's own, which the compiler checks leave out:
# a link needs the coverage hook that only the targets bring.
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_FUZZ_ENGINE=ON \
  -DQUILLMOOR_BUILD_UI=OFF -DQUILLMOOR_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g -DNDEBUG $flags" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g -DNDEBUG $flags" \
  -DCMAKE_EXE_LINKER_FLAGS_RELWITHDEBINFO="-fsanitize=address,undefined" >/dev/null
cmake --build build-fuzz -j"${QUILLMOOR_JOBS:-4}" --target "fuzz_$target"
mkdir -p "build-fuzz/corpus/$target"
# The extraction store and every file a target writes stay in a folder of the run.
export TMPDIR="$PWD/build-fuzz/tmp" && mkdir -p "$TMPDIR"
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Several jobs log to fuzz-<n>.log in the working folder: the run's own.
parallel=()
[ "$jobs" -gt 1 ] && parallel=(-jobs="$jobs" -workers="$jobs")
cd build-fuzz
"tests/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=262144 -rss_limit_mb=4096 -timeout=30 \
  "${parallel[@]}" -artifact_prefix="$PWD/" -print_final_stats=1 "corpus/$target" "../tests/fuzz/corpus_$target"
