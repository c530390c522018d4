#!/usr/bin/env bash
# Smoke test on a real X server: the editor is started the way
# scripts/run-editor.sh starts it (from the asset tree's Work folder, no
# arguments); its window appears, a screenshot of it is not blank and shows
# the view, and asked to close it exits with code 0.
#
#   smoke.sh <Tessand program> <data folder> <screenshot.png>
#   smoke.sh --readme <screenshot.png>     runs scripts/run-editor.sh itself
#
# Run it under xvfb-run (CTest does where xvfb-run exists):
#   xvfb-run -a -s '-screen 0 1280x1024x24' tests/Editor/smoke.sh ...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
x11="python3 $here/smoke_x11.py"
if [ -z "${DISPLAY:-}" ]; then
  echo "smoke.sh: no X display; run it under xvfb-run" >&2
  exit 2
fi
export ALSOFT_DRIVERS=${ALSOFT_DRIVERS:-null}
# Under AddressSanitizer: libxkbcommon (a system library) hands strndup a
# length beyond its string while reading the X keymap, which the strict
# string checks count as an overflow.
if [ -n "${ASAN_OPTIONS:-}" ]; then
  export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"
fi
unset QT_QPA_PLATFORM

work=$(mktemp -d)
mkdir -p "$(dirname "${@: -1}")"
trap 'rm -rf "$work"' EXIT
if [ "$1" = --readme ]; then
  out=$2
  wait_seconds=${SMOKE_WAIT:-3600}  # the script installs and builds first
  (cd "$root" && exec bash scripts/run-editor.sh) >"$work/program.out" 2>&1 &
else
  program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
  out=$3
  wait_seconds=${SMOKE_WAIT:-240}
  # A copy of the asset tree, so the program's logs and files stay out of it.
  cp -r "$2/Work" "$2/Assets" "$work/"
  (cd "$work/Work" && exec "$program") >"$work/program.out" 2>&1 &
fi
pid=$!

fail() {
  echo "smoke.sh: $1" >&2
  tail -20 "$work/program.out" >&2 || true
  kill "$pid" 2>/dev/null || true
  exit 1
}

window=$($x11 wait "Carte" "$wait_seconds") || fail "no editor window within $wait_seconds s"
# Time for the engine's start-up and the first frames of the view.
sleep "${SMOKE_SETTLE:-8}"
kill -0 "$pid" 2>/dev/null || fail "the program ended on its own"
# As a person would: the first level of the LEVEL panel's list (the sample
# level), then its Load button (places on a 1280 x 1024 screen), and time for
# the load.
$x11 click "$window" 52 559
sleep 1
$x11 click "$window" 110 734
sleep "${SMOKE_LOAD:-20}"
kill -0 "$pid" 2>/dev/null || fail "the program ended during the load"
# The picture, and one of half its size beside it (docs/screenshot.png is one).
read -r width height colours < <($x11 shot "$window" "$out" "${out%.png}_small.png") || fail "no screenshot"
echo "smoke.sh: window ${width}x${height}, $colours colours sampled, picture in $out"
[ "$width" -ge 640 ] && [ "$height" -ge 480 ] || fail "the window is too small"
[ "$colours" -ge 50 ] || fail "the window is nearly blank ($colours colours)"
python3 - "$out" <<'PY' || fail "the view shows nothing"
# The view fills the window's middle: its pixels are not one flat colour.
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
w, h = struct.unpack(">II", data[16:24])
idat = b"".join(data[i + 8:i + 8 + struct.unpack(">I", data[i:i + 4])[0]]
                for i in [j - 4 for j in range(len(data)) if data[j:j + 4] == b"IDAT"])
raw = zlib.decompress(idat)
stride = w * 3 + 1
colours = set()
for y in range(h // 3, h * 2 // 3, 4):
    row = raw[y * stride + 1:(y + 1) * stride]
    for x in range(w // 3, w * 2 // 3, 4):
        colours.add(row[x * 3:x * 3 + 3])
print("smoke.sh: %d colours in the middle of the window" % len(colours))
sys.exit(0 if len(colours) >= 8 else 1)
PY

$x11 close "$window"
for _ in $(seq 1 300); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  fail "the program did not close within 30 s"
fi
set +e
wait "$pid"
code=$?
set -e
[ "$code" -eq 0 ] || fail "the program exited with code $code"
echo "smoke.sh: closed cleanly"
