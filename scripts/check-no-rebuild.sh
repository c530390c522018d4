#!/usr/bin/env bash
# Runs the README's editor command (scripts/run-editor.sh) twice in a row
# with no display, so that each run stops once the editor is built, and
# fails when the second run compiled or linked anything: a start with
# nothing changed builds nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
run() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM bash scripts/run-editor.sh 2>&1 || true; }
run >/dev/null
second=$(run)
if ! grep -q "ninja: no work to do" <<<"$second"; then
  printf '%s\n' "$second"
  echo "the second run of scripts/run-editor.sh built again with nothing changed" >&2
  exit 1
fi
echo "scripts/run-editor.sh a second time: nothing built"
