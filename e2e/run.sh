#!/usr/bin/env bash
# Runs the end-to-end tests: the real quillmoor under Xvfb with its own D-Bus
# session, driven through WebKitWebDriver. A screenshot of the window is kept
# in e2e/artifacts/. Exits non-zero when a test fails.
set -euo pipefail
cd "$(dirname "$0")"
root=$(cd .. && pwd)
export QUILLMOOR_BINARY=${QUILLMOOR_BINARY:-$root/build/quillmoor}
if [ ! -x "$QUILLMOOR_BINARY" ]; then
  echo "e2e: $QUILLMOOR_BINARY is not built" >&2
  exit 1
fi
{ [ -d node_modules ] && [ node_modules -nt package-lock.json ]; } || npm ci --prefer-offline --no-audit --no-fund
mkdir -p artifacts

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  # A program still exiting may write into its cache as the folder goes:
  # try again once, and never let the tidy-up decide the run's result.
  rm -rf "$work" 2>/dev/null || { sleep 2; rm -rf "$work" 2>/dev/null; } || true
}
trap cleanup EXIT

# Xvfb picks a free display itself and writes its number to the fd, so runs
# side by side never share one.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=$(head -n1 "$work/display" | tr -d '[:space:]')
[ -n "$display" ] || { echo "e2e: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }

# A fresh home for everything the program writes: first start, empty catalogue.
export DISPLAY=":$display"
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" XDG_CACHE_HOME="$work/cache"
# Our private temporary folder too, so runs side by side never share it.
mkdir -p "$work/tmp"
export TMPDIR="$work/tmp"
export QUILLMOOR_E2E=1
# Settings (Tracker's list of indexed folders among them) stay in that home too.
export GSETTINGS_BACKEND=keyfile
# The file chooser answers from this file when a test writes it (one answer per write).
export QUILLMOOR_E2E_PICKER="$work/picker-answer"
export E2E_DRIVER_PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
export E2E_ARTIFACTS="$PWD/artifacts" E2E_WORK="$work"

# The kernel log's clock (seconds since boot) at the start, for the crashes of this run.
since=$(cut -d' ' -f1 /proc/uptime)

# Said after a failed run: whether the window's web process died under it,
# from the logs of every program of the run and the kernel's crash lines.
report_page_ends() {
  local ends kernel
  ends=$(find "$work" -name quillmoor.log -exec grep -h "the page's web process ended" {} + 2>/dev/null || true)
  kernel=$(dmesg 2>/dev/null | awk -v since="$since" '{ s = $0; sub(/^\[ */, "", s); if (s + 0 >= since) print }' |
    grep -iE 'segfault|general protection' || true)
  if [ -n "$ends" ]; then
    echo "--- the window's web process died $(printf '%s\n' "$ends" | wc -l) time(s) in this run (the program's log):" >&2
    printf '%s\n' "$ends" >&2
    echo "e2e: a course that failed with a WebDriver session error (\"page crash or hang\", \"invalid session id\") lost its page with that web process" >&2
  fi
  if [ -n "$kernel" ]; then
    echo "--- crashes in the kernel log since the run started (any program of the machine):" >&2
    printf '%s\n' "$kernel" >&2
  elif ! dmesg >/dev/null 2>&1; then
    echo "--- the kernel log (dmesg) is not readable here" >&2
  fi
}

# The session's keyring starts unlocked, as in the native suites: storing a
# share's password must not wait for a prompt nobody can answer. The daemon
# may return before it owns its bus name, so that is waited for.
status=0
dbus-run-session -- sh -c '
  printf quillmoor-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  i=0; until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true; \
    do i=$((i+1)); [ $i -gt 100 ] && break; sleep 0.05; done
  WebKitWebDriver --port="$E2E_DRIVER_PORT" >"$E2E_WORK/driver.log" 2>&1 &
  driver=$!
  # A bound for a run that hangs, well above a whole run on a busy machine (20 min).
  timeout 2400 node --test --test-concurrency=1 ${E2E_ONLY:-tests/}
  status=$?
  # End the programs the driver started before the driver and the display go.
  pkill -TERM -P $driver 2>/dev/null
  kill $driver 2>/dev/null
  wait $driver 2>/dev/null
  if [ "$status" -ne 0 ]; then
    # What the driver and the program said, for the failure above.
    echo "--- last lines of the driver and program output" >&2
    tail -n 60 "$E2E_WORK/driver.log" >&2
    echo "--- last lines of the program log" >&2
    tail -n 60 "$XDG_STATE_HOME/com.quillmoor/quillmoor.log" >&2 2>/dev/null
  fi
  exit $status
' || status=$?
[ "$status" -eq 0 ] || report_page_ends
exit "$status"
