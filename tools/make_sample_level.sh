#!/usr/bin/env bash
# Remakes the sample level (data/Assets/World/Fenwick.xml and its folder) by
# running tools/make_sample_level.cpp, which drives the engine through its
# editing interface, and adding the mission script's include
# (tools/sample_level/fenwick.lua). The old level is removed first; the new
# files are exactly what the engine writes, the same on every run.
#
#   bash tools/make_sample_level.sh [build folder]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
level=Fenwick
build=${1:-build/release}
if [ "$build" = build/release ]; then
  cmake --preset release >/dev/null
fi
cmake --build "$build" --target make_sample_level
tool=$root/$build/tools/make_sample_level

rm -rf "data/Assets/World/$level" "data/Assets/World/$level.xml" "data/Assets/World/$level".*.xml
# A working folder of its own: the effect files and a resource.ini naming
# the checkout's asset tree; the engine's logs stay there.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp data/Work/*.fx "$work/"
printf '%s\n' "$root/data/Assets/" >"$work/resource.ini"
if ! (cd "$work" && ALSOFT_DRIVERS=null "$tool" "$level" "$root/tools/sample_level/fenwick.lua"); then
  echo "make_sample_level failed; the engine's log:" >&2
  iconv -f UTF-16LE -t UTF-8 "$work/marvolen.log" 2>/dev/null | tail -40 >&2 || true
  exit 1
fi
du -sh "data/Assets/World/$level"
