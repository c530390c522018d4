#!/usr/bin/env bash
# Installs what is needed, builds the editor program Tessand and starts it on
# the sample asset tree (data/: data/Work is its working folder, data/Assets
# the assets; levels it creates are saved under data/Assets/World).
# Arguments are passed on to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target Tessand -j "$(nproc)"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "Tessand is built (build/release/Editor/Tessand), but there is no display to show it on."
  echo "Run it on a virtual X server (apt-get install xvfb xauth):"
  echo "    xvfb-run -a -s '-screen 0 1280x1024x24' bash scripts/run-editor.sh"
  exit 1
fi
cd data/Work
exec ../../build/release/Editor/Tessand "$@"
