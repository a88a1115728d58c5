#!/usr/bin/env bash
# Times an update against copying the same bytes with cat.
#
# Usage: bench/bench.sh [SIZE_MB]     (default 45)
# Environment: BUILD_DIR (default: build next to this folder's parent), RUNS (default 3),
#              BENCH_DATE (the faked "today" and last issue day, default 2026-12-18, a Friday).
#
# For a chain of 1 and of 15 difference files it generates a series of synthetic lists of about
# SIZE_MB megabytes, then takes the best of RUNS runs of
#   (a) cat of the old list and the difference files into one output file, and
#   (b) vostrand -a in a fresh copy of the folder, under faketime for BENCH_DATE,
# and checks that the list vostrand wrote equals the expected one. One more run measures the
# update's peak resident memory (needs python3), which must not grow with the list.
# Builds nothing.
set -u

SIZE_MB=${1:-45}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
RUNS=${RUNS:-3}
BENCH_DATE=${BENCH_DATE:-2026-12-18}
VOSTRAND=$BUILD_DIR/vostrand
LISTGEN=$BUILD_DIR/listgen
FAKE=(faketime -f "@$BENCH_DATE 12:00:00")

for tool in "$VOSTRAND" "$LISTGEN"; do
  if [[ ! -x $tool ]]; then
    echo "bench: $tool not found; build first or set BUILD_DIR" >&2
    exit 2
  fi
done
if ! command -v faketime >/dev/null; then
  echo "bench: faketime is needed" >&2
  exit 2
fi

TMP=$(mktemp -d "${TMPDIR:-/tmp}/vostrand-bench-XXXXXX")
trap 'rm -rf "$TMP"' EXIT

# Seconds since the epoch with microseconds.
now() { echo "${EPOCHREALTIME/,/.}"; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
smaller() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }

failures=0
rows=()

for chain in 1 15; do
  src=$TMP/series$chain
  if ! "$LISTGEN" series --dir "$src" --date "$BENCH_DATE" --weeks "$chain" --size-mb "$SIZE_MB" \
      --expect-last; then
    echo "bench: listgen failed for a chain of $chain" >&2
    exit 1
  fi
  # Inputs in issue order: the old list, then the difference files.
  mapfile -t inputs < <(cd "$src" && ls NODELIST.* && ls NODEDIFF.*)
  expected=$(ls "$src"/expect/NODELIST.*)
  newest=$(basename "$expected")
  list_bytes=$(stat -c %s "$src/${inputs[0]}")
  list_mb=$(awk -v b="$list_bytes" 'BEGIN { printf "%.1f", b / 1048576 }')

  # The update brings its new list to stable storage before renaming it into place; the
  # second baseline does the same for cat's output (sync FILE fsyncs that file).
  best_cat=""
  best_catsync=""
  for ((run = 1; run <= RUNS; run++)); do
    rm -f "$TMP/cat.out"
    t0=$(now)
    (cd "$src" && cat "${inputs[@]}" >"$TMP/cat.out")
    t1=$(now)
    best_cat=$(smaller "$best_cat" "$(elapsed "$t0" "$t1")")
    rm -f "$TMP/cat.out"
    t0=$(now)
    (cd "$src" && cat "${inputs[@]}" >"$TMP/cat.out" && sync "$TMP/cat.out")
    t1=$(now)
    best_catsync=$(smaller "$best_catsync" "$(elapsed "$t0" "$t1")")
  done
  rm -f "$TMP/cat.out"

  best_vs=""
  status=""
  for ((run = 1; run <= RUNS; run++)); do
    work=$TMP/work
    rm -rf "$work"
    mkdir "$work"
    (cd "$src" && cp "${inputs[@]}" "$work/")
    t0=$(now)
    (cd "$work" && "${FAKE[@]}" "$VOSTRAND" -a >"$TMP/vostrand.log" 2>&1)
    rc=$?
    t1=$(now)
    produced=$(find "$work" -maxdepth 1 -type f -iname "$newest" | head -n 1)
    if [[ $rc -ne 0 ]]; then
      status="exit $rc"
    elif [[ -z $produced ]]; then
      status="no $newest"
    elif ! cmp -s "$produced" "$expected"; then
      status="$newest differs"
    fi
    if [[ -n $status ]]; then
      echo "bench: vostrand FAILED for a chain of $chain ($status); its output:" >&2
      tail -n 20 "$TMP/vostrand.log" >&2
      failures=$((failures + 1))
      break
    fi
    best_vs=$(smaller "$best_vs" "$(elapsed "$t0" "$t1")")
  done
  # Peak memory of one more run, in KB: the largest resident size of the process.
  peak="-"
  if [[ -z $status ]] && command -v python3 >/dev/null; then
    rm -rf "$work"
    mkdir "$work"
    (cd "$src" && cp "${inputs[@]}" "$work/")
    peak=$(cd "$work" && python3 -c '
import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' "${FAKE[@]}" "$VOSTRAND" -a)
  fi
  rm -rf "$TMP/work"

  if [[ -n $status ]]; then
    rows+=("$(printf '%5s %10s %10s %12s %12s %8s %10s %8s' "$chain" "$list_mb" "$best_cat" "$best_catsync" "FAILED" "-" "-" "-")")
  else
    ratio=$(awk -v v="$best_vs" -v c="$best_cat" 'BEGIN { if (c > 0) printf "%.1f", v / c; else print "-" }')
    ratio_sync=$(awk -v v="$best_vs" -v c="$best_catsync" 'BEGIN { if (c > 0) printf "%.1f", v / c; else print "-" }')
    rows+=("$(printf '%5s %10s %10s %12s %12s %8s %10s %8s' "$chain" "$list_mb" "$best_cat" "$best_catsync" "$best_vs" "$ratio" "$ratio_sync" "$peak")")
  fi
  rm -rf "$src"
done

echo
echo "Best of $RUNS runs, lists of about $SIZE_MB MB, date $BENCH_DATE"
printf '%5s %10s %10s %12s %12s %8s %10s %8s\n' chain "list MB" "cat s" "cat+sync s" "vostrand s" ratio "ratio/sync" "peak KB"
for row in "${rows[@]}"; do echo "$row"; done
if ((failures > 0)); then
  echo
  echo "vostrand failed in $failures of 2 chains (see above); the update is not working yet."
  exit 1
fi
