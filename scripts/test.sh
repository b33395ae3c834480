#!/usr/bin/env bash
# Sets up this machine, builds everything and runs every test suite:
# the C++ suites (ctest) inside a private D-Bus session with an unlocked
# keyring, then the interface's type check and unit tests, and the end-to-end tests.
set -euo pipefail
cd "$(dirname "$0")/.."
# Each stage says how long it took, so a slow run shows where its time went.
stage_start=$SECONDS
stage_done() { echo "test.sh: $1 took $((SECONDS - stage_start)) s"; stage_start=$SECONDS; }
bash scripts/setup.sh
stage_done setup
bash scripts/build.sh
stage_done build

status=0
bash scripts/check_format.sh || status=1
stage_done "format check"
jobs=${QUILLMOOR_JOBS:-$(nproc)}
# The unlocking daemon may return before it owns its name on the bus, and a
# test asking first would have a second, locked daemon started: wait for the name.
wait_for_keyring='i=0; until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
  org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true; \
  do i=$((i+1)); [ $i -gt 100 ] && break; sleep 0.05; done'
# The keyring daemon keeps its file in a folder of this run's own: daemons of
# runs side by side on one machine would otherwise share the user's keyring
# file, each rewriting it under the other, and items would vanish mid-test.
keyring_home=$(mktemp -d)
trap 'rm -rf "$keyring_home"' EXIT
dbus-run-session -- sh -c "printf quillmoor-test | XDG_DATA_HOME='$keyring_home' gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; \
  $wait_for_keyring; cd build && ctest --output-on-failure -j$jobs" || status=1
stage_done ctest

if [ -f ui/package.json ] && grep -q '"test"' ui/package.json; then
  # The type check first (it syncs SvelteKit's generated types), then the unit tests.
  (cd ui && npm run check --silent) || status=1
  (cd ui && npm test --silent) || status=1
  stage_done "interface check and unit tests"
fi
if [ -f e2e/run.sh ]; then
  bash e2e/run.sh || status=1
  stage_done e2e
fi
exit $status
