#!/usr/bin/env bash
# Takes docs/screenshot.png: the editor on a virtual X server of 1280 x 1024,
# started as scripts/run-editor.sh starts it, the sample level loaded from
# the LEVEL panel as a new user loads it, its opening view in the window;
# the picture at half its size. The editor's smoke test takes it
# (tests/Editor/smoke.sh); run this after remaking the sample level
# (tools/make_sample_level.sh).
#
#   bash tools/make_screenshot.sh [build folder]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
if [ "$build" = build/release ]; then
  cmake --preset release >/dev/null
fi
cmake --build "$build" --target Tessand
if ! command -v xvfb-run >/dev/null; then
  echo "make_screenshot: xvfb-run is missing (bash scripts/install-deps.sh installs it)" >&2
  exit 1
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
xvfb-run -a -s '-screen 0 1280x1024x24' tests/Editor/smoke.sh "$build/Editor/Tessand" data "$out/editor.png"
cp "$out/editor_small.png" docs/screenshot.png
echo "make_screenshot: docs/screenshot.png"
