#!/usr/bin/env bash
# Fails when a C++ or interface source differs from the project's formatting
# (.clang-format at the top, ui/.prettierrc.json for the interface).
# `bash scripts/check_format.sh --fix` rewrites the sources instead.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=check
[ "${1:-}" = "--fix" ] && mode=fix
status=0
if [ "$mode" = fix ]; then
  git ls-files -z '*.cpp' '*.hpp' '*.h' | xargs -0 -r clang-format -i
  (cd ui && npx prettier --log-level warn --write .)
  exit 0
fi
git ls-files -z '*.cpp' '*.hpp' '*.h' | xargs -0 -r -P "$(nproc)" -n 50 clang-format --dry-run -Werror || status=1
(cd ui && npx prettier --log-level warn --check .) || status=1
[ $status -eq 0 ] || echo "check_format: run 'bash scripts/check_format.sh --fix'" >&2
exit $status
