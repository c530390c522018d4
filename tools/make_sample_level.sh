#!/usr/bin/env bash
# Remakes the sample level (data/Assets/World/Fenwick.xml and its folder) by
# running tools/make_sample_level.cpp, which drives the engine through its
# editing interface, and adding the mission script's include
# (tools/sample_level/fenwick.lua). The old level is removed first; the new
# files are exactly what the engine writes, the same on every run.
#
#   bash tools/make_sample_level.sh [build folder]   (default build/release)
#
# With --check the committed level stays as it is: the program given makes
# the level again in a scratch copy of the asset tree, and every file of it
# must equal the committed one byte for byte (the first that differs is
# named). CTest runs this check.
#
#   bash tools/make_sample_level.sh --check <make_sample_level program>
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
level=Fenwick

# Makes the level with the program $1 in the asset tree $2 (which must not
# hold it yet). A working folder of its own: the effect files and a
# resource.ini naming the asset tree; the engine's logs stay there.
generate() {
  local tool=$1 assets=$2 work
  work=$(mktemp -d)
  cp data/Work/*.fx "$work/"
  printf '%s\n' "$assets/" >"$work/resource.ini"
  if ! (cd "$work" && ALSOFT_DRIVERS=null "$tool" "$level" "$root/tools/sample_level/fenwick.lua"); then
    echo "make_sample_level failed; the engine's log:" >&2
    iconv -f UTF-16LE -t UTF-8 "$work/marvolen.log" 2>/dev/null | tail -40 >&2 || true
    rm -rf "$work"
    return 1
  fi
  rm -rf "$work"
}

# The level's files under the World folder $1, one a line, sorted.
level_files() {
  (cd "$1" && find "$level" "$level.xml" "$level".*.xml -type f 2>/dev/null | LC_ALL=C sort)
}

if [ "${1:-}" = --check ]; then
  tool=$(realpath "${2:?usage: make_sample_level.sh --check <make_sample_level program>}")
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  # The asset tree as the generator finds it: everything but the level.
  mkdir "$scratch/Assets"
  for entry in data/Assets/*; do
    if [ "${entry##*/}" != World ]; then cp -r "$entry" "$scratch/Assets/"; fi
  done
  mkdir "$scratch/Assets/World"
  for entry in data/Assets/World/*; do
    case ${entry##*/} in
      "$level" | "$level".xml | "$level".*.xml) ;;
      *) cp -r "$entry" "$scratch/Assets/World/" ;;
    esac
  done
  generate "$tool" "$scratch/Assets" >"$scratch/out.txt" || { cat "$scratch/out.txt"; exit 1; }
  committed=data/Assets/World made=$scratch/Assets/World
  differ=()
  while IFS= read -r file; do
    if [ ! -f "$committed/$file" ]; then
      differ+=("$file (made, not committed)")
    elif [ ! -f "$made/$file" ]; then
      differ+=("$file (committed, not made)")
    elif ! cmp -s "$committed/$file" "$made/$file"; then
      differ+=("$file ($(cmp "$committed/$file" "$made/$file" 2>&1 | sed 's/^.* differ: //' || true))")
    fi
  done < <(sort -u <(level_files "$committed") <(level_files "$made"))
  if [ "${#differ[@]}" -ne 0 ]; then
    echo "The committed level is not what tools/make_sample_level.sh makes; the first file that differs:" \
         "${differ[0]}"
    if [ "${#differ[@]}" -gt 1 ]; then printf '  and %s\n' "${differ[@]:1}"; fi
    exit 1
  fi
  echo "$(level_files "$made" | wc -l) files of $level made again, each the committed one byte for byte"
  exit 0
fi

build=${1:-build/release}
if [ "$build" = build/release ]; then
  cmake --preset release >/dev/null
fi
cmake --build "$build" --target make_sample_level
rm -rf "data/Assets/World/$level" "data/Assets/World/$level.xml" "data/Assets/World/$level".*.xml
generate "$root/$build/tools/make_sample_level" "$root/data/Assets"
du -sh "data/Assets/World/$level"
