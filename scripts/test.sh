#!/usr/bin/env bash
# Installs what is needed, builds the library, the editor and the benchmarks,
# runs the costly soaks and sweeps whole in that optimised build, every test
# suite under AddressSanitizer + UndefinedBehaviorSanitizer (the soaks and
# sweeps as a sample drawn from the run's seed), every fuzz target for a
# short while on its seeds, and the tests that use threads under
# ThreadSanitizer. Each stage reports its time. docs/testing.md tells what
# runs where and how new suites and fuzz targets join.
#
# FUZZ_SECONDS sets how long each fuzz target runs (default 10).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

jobs=$(nproc)
timings=()
stage_start=0
stage_cpu=0
# Processor seconds used so far by the commands this script ran, in cpu_now
# (times must run in this shell, not in a subshell).
cpu_file=$(mktemp)
read_cpu() {
  times >"$cpu_file"
  cpu_now=$(awk 'NR == 2 { split($1, u, /[ms]/); split($2, s, /[ms]/)
                           printf "%d", u[1] * 60 + u[2] + s[1] * 60 + s[2] }' "$cpu_file")
}
begin() {
  echo "=== $1"
  stage_name=$1
  stage_start=$SECONDS
  read_cpu
  stage_cpu=$cpu_now
}
end() {
  read_cpu
  local took=$((SECONDS - stage_start)) cpu=$((cpu_now - stage_cpu))
  timings+=("$(printf '%-16s %6d s  (processor %6d s)' "$stage_name" "$took" "$cpu")")
  echo "=== $stage_name: ${took} s"
}
report() {
  read_cpu
  echo "=== stage times ($jobs jobs)"
  printf '%s\n' "${timings[@]}"
  printf '%-16s %6d s  (processor %6d s)\n' total "$SECONDS" "$cpu_now"
  rm -f "$cpu_file"
}
trap report EXIT

begin "packages"
scripts/install-deps.sh
end

# The optimised build (gcc, warnings are errors) of the library, the editor
# and the benchmarks, no debug info; of the tests, only the files that hold
# the costly soaks and sweeps (suites named "...Soak" or "...Sweep").
begin "release: build"
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
# The README's editor command, run again, builds nothing.
scripts/check-no-rebuild.sh
end

# The soaks and sweeps, whole: every seed, every byte, and the traffic
# soak's fresh seeds, drawn anew each run (printed; TEST_SEED=<seed> draws
# the same again, docs/testing.md). Here their verdicts
# cost a tenth of what they cost under a sanitizer; the asan stage runs a
# sample of each (to find what only ASan sees), the tsan stage none (they
# step the world on one thread).
begin "release: soaks"
ctest --preset release -j "$jobs"
end

# One clang build with ASan + UBSan and fuzzer coverage builds every test
# suite and every fuzz target (no benchmarks, no editor), and runs the tests:
# each test executable once, all its tests in one process in an order
# shuffled with the seed printed here (TEST_SEED=<seed> runs that order
# again), so that a test that depends on another's leftovers fails early.
begin "asan: build"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
end
begin "asan: tests"
seed=${TEST_SEED:-$(( (RANDOM * 32768 + RANDOM) % 99999 + 1 ))}
export GTEST_RANDOM_SEED=$seed
echo "asan: tests in a shuffled order, seed $seed (again: TEST_SEED=$seed, or GTEST_RANDOM_SEED=$seed for ctest or one executable)"
# LeakSanitizer's thread-stopping helper sometimes crashes by itself at exit
# ("Tracer caught signal"); only then are the failed tests run again, each up
# to three times. The preset also keeps it out of dynamic thread-local
# blocks (Mesa's), the likeliest place of that crash in the GL tests.
# Should the helper crash on every try, those tests run once more with leak
# checking off (a real failure still fails), and are named here.
asan_log=build/asan/Testing/Temporary/LastTest.log
if ! ctest --preset asan -j "$jobs"; then
  grep -aq "Tracer caught signal" "$asan_log"
  if ! ctest --preset asan -j "$jobs" --rerun-failed --repeat until-pass:3; then
    grep -aq "Tracer caught signal" "$asan_log"
    echo "asan: LeakSanitizer's helper crashed on every try; without leak checking:"
    cat build/asan/Testing/Temporary/LastTestsFailed.log
    ASAN_OPTIONS="detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1:clear_shadow_mmap_threshold=1073741824:allocator_release_to_os_interval_ms=-1:detect_leaks=0" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
      ctest --test-dir build/asan -j "$jobs" --rerun-failed --output-on-failure
  fi
fi
end

# Every fuzz target on its committed seeds (fuzz/corpus/<module>_<what>/) for
# FUZZ_SECONDS; new inputs go to a scratch folder. A crash fails the run and
# its input is printed here. A target without seeds starts from nothing, and
# says so.
begin "fuzz"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/.ci/lsan.supp:print_suppressions=0"
fuzz_seconds=${FUZZ_SECONDS:-10}
fuzz_dir=$(mktemp -d)
# Runs one target in a scratch folder of its own, with its dictionary
# (fuzz/<module>_<what>.dict) when it has one; its output goes to log.
fuzz_one() {
  local exe=$1 work=$2 seeds=$3 dict=$root/fuzz/${1##*/fuzz_}.dict
  local options=()
  if [ -f "$dict" ]; then options+=(-dict="$dict"); fi
  mkdir -p "$work/new"
  cd "$work"
  "$exe" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 "${options[@]}" \
    -artifact_prefix="$work/" -print_final_stats=1 new "$seeds" >"$work/log" 2>&1
}
targets=()
for exe in "$root"/build/asan/fuzz/fuzz_*; do
  if [ -f "$exe" ] && [ -x "$exe" ]; then targets+=("${exe##*/fuzz_}"); fi
done
running=0
for name in "${targets[@]}"; do
  seeds=$root/fuzz/corpus/$name
  if [ ! -d "$seeds" ]; then
    seeds=$fuzz_dir/$name/none
    mkdir -p "$seeds"
  fi
  ( if fuzz_one "$root/build/asan/fuzz/fuzz_$name" "$fuzz_dir/$name" "$seeds"; then
      echo 0 >"$fuzz_dir/$name.status"
    else
      echo 1 >"$fuzz_dir/$name.status"
    fi ) &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait
fuzz_failed=0
for name in "${targets[@]}"; do
  if [ -d "$root/fuzz/corpus/$name" ]; then
    seeds="$(ls "$root/fuzz/corpus/$name" | wc -l) seeds"
  else
    seeds="NO SEEDS: add fuzz/corpus/$name/"
  fi
  if [ "$(cat "$fuzz_dir/$name.status")" = 0 ]; then
    runs=$(grep -ao 'number_of_executed_units: *[0-9]*' "$fuzz_dir/$name/log" | grep -o '[0-9]*$' || true)
    echo "fuzz_$name: ${runs:-?} runs in ${fuzz_seconds} s from $seeds"
    continue
  fi
  echo "fuzz_$name: FAILED ($seeds)"
  cat "$fuzz_dir/$name/log"
  for f in "$fuzz_dir/$name"/crash-* "$fuzz_dir/$name"/leak-* "$fuzz_dir/$name"/timeout-* \
           "$fuzz_dir/$name"/oom-*; do
    if [ -e "$f" ]; then
      echo "fuzz_$name: the failing input ${f##*/}, base64:"
      base64 "$f"
    fi
  done
  fuzz_failed=1
done
rm -rf "$fuzz_dir"
end
if [ "$fuzz_failed" -ne 0 ]; then
  echo "fuzz: a target failed (see above)"
  exit 1
fi

# ThreadSanitizer over the tests that use threads (names with "Thread" or
# "Concurrent"), built alone with what they link.
begin "tsan: build"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
end
begin "tsan: tests"
ctest --preset tsan -j "$jobs"
end
