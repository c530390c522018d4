#!/usr/bin/env bash
# Installs what is needed, builds, and starts the editor on the sample asset tree.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
if [ -x build/default/Editor/Tessand ]; then
  cd data/Work && exec ../../build/default/Editor/Tessand "$@"
else
  echo "The editor program is not built yet: the engine library and its tests are."
fi
