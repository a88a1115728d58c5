#!/usr/bin/env bash
# Times an update against copying the same bytes with cat.
#
# Usage: bench/bench.sh [SIZE_MB...]     (default: 5 45)
# Environment: BUILD_DIR (default: build next to this folder's parent), RUNS (default 7, at
#              least 7), BENCH_DATE (the last issue day, default today; a date other than today
#              runs the update under faketime, which adds its own start-up to every run),
#              NLPATCH (the nlpatch program; default: found along PATH or in /usr/lib/ifmail;
#              "none" leaves it out).
#
# For each list size and for a chain of 1 and of 15 difference files it generates a series of
# synthetic lists, then takes, in RUNS rounds that interleave the three so that a busy machine
# slows each alike,
#   (a) copy: cat of the old list and the difference files into one output file,
#   (b) durable copy: the same, then sync of that file (fsync), as the update brings its new
#       list to stable storage before renaming it into place, and
#   (c) vostrand -a in a fresh copy of the folder,
# checks every list vostrand wrote against the expected one and prints the medians with the
# smallest and largest time of each, the ratios of the medians, and the peak resident memory of
# one more run (GNU time, or python3 as a rough upper bound). With two or more sizes it fits the
# cost of an update to: fixed ms + ms per MB of list + ms per MB of difference files.
#
# When nlpatch (Debian package ifcico) is installed, it is timed too, for the 1-diff chain and
# as 15 runs in a row for the 15-diff chain, and its output is compared with vostrand's (less
# the end-of-file byte that nlpatch does not write). Builds nothing.
set -u

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
RUNS=${RUNS:-7}
((RUNS < 7)) && RUNS=7
TODAY=$(date +%F)
BENCH_DATE=${BENCH_DATE:-$TODAY}
VOSTRAND=$BUILD_DIR/vostrand
LISTGEN=$BUILD_DIR/listgen
SIZES=("$@")
((${#SIZES[@]} == 0)) && SIZES=(5 45)

FAKE=()
if [[ $BENCH_DATE != "$TODAY" ]]; then
  if ! command -v faketime >/dev/null; then
    echo "bench: faketime is needed for BENCH_DATE=$BENCH_DATE" >&2
    exit 2
  fi
  FAKE=(faketime -f "@$BENCH_DATE 12:00:00")
fi
for tool in "$VOSTRAND" "$LISTGEN"; do
  if [[ ! -x $tool ]]; then
    echo "bench: $tool not found; build first or set BUILD_DIR" >&2
    exit 2
  fi
done
NLPATCH=${NLPATCH:-$(command -v nlpatch || ls /usr/lib/ifmail/nlpatch 2>/dev/null || true)}
[[ $NLPATCH == none ]] && NLPATCH=""
GNUTIME=""
if [[ -x /usr/bin/time ]] && /usr/bin/time -f %M true >/dev/null 2>&1; then GNUTIME=/usr/bin/time; fi

TMP=$(mktemp -d "${TMPDIR:-/tmp}/vostrand-bench-XXXXXX")
trap 'rm -rf "$TMP"' EXIT

. "$ROOT/bench/timing.sh"

failures=0
rows=()
fitpoints=()
nlrows=()

for size in "${SIZES[@]}"; do
  for chain in 1 15; do
    src=$TMP/series$chain
    rm -rf "$src"
    if ! "$LISTGEN" series --dir "$src" --date "$BENCH_DATE" --weeks "$chain" --size-mb "$size" \
        --expect-last >/dev/null; then
      echo "bench: listgen failed for a chain of $chain" >&2
      exit 1
    fi
    # Inputs in issue order: the old list, then the difference files.
    mapfile -t inputs < <(cd "$src" && ls NODELIST.* && ls NODEDIFF.*)
    expected=$(ls "$src"/expect/NODELIST.*)
    newest=$(basename "$expected")
    list_bytes=$(stat -c %s "$src/${inputs[0]}")
    diff_bytes=0
    for f in "${inputs[@]:1}"; do diff_bytes=$((diff_bytes + $(stat -c %s "$src/$f"))); done
    list_mb=$(awk -v b="$list_bytes" 'BEGIN { printf "%.2f", b / 1048576 }')
    diff_mb=$(awk -v b="$diff_bytes" 'BEGIN { printf "%.2f", b / 1048576 }')

    cat_t=()
    sync_t=()
    vs_t=()
    status=""
    work=$TMP/work
    for ((run = 1; run <= RUNS; run++)); do
      rm -f "$TMP/cat.out"
      t0=$(now)
      (cd "$src" && cat "${inputs[@]}" >"$TMP/cat.out")
      t1=$(now)
      cat_t+=("$(ms "$t0" "$t1")")
      rm -f "$TMP/cat.out"
      t0=$(now)
      (cd "$src" && cat "${inputs[@]}" >"$TMP/cat.out" && sync "$TMP/cat.out")
      t1=$(now)
      sync_t+=("$(ms "$t0" "$t1")")
      rm -f "$TMP/cat.out"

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
      vs_t+=("$(ms "$t0" "$t1")")
    done
    read -r cat_m cat_lo cat_hi <<<"$(stats "${cat_t[@]}")"
    read -r sync_m sync_lo sync_hi <<<"$(stats "${sync_t[@]}")"

    # Peak memory of one more run, in KB: the largest resident size of the process.
    peak="-"
    if [[ -z $status ]]; then
      rm -rf "$work"
      mkdir "$work"
      (cd "$src" && cp "${inputs[@]}" "$work/")
      if [[ -n $GNUTIME ]]; then
        peak=$(cd "$work" && "$GNUTIME" -f %M "${FAKE[@]}" "$VOSTRAND" -a 2>&1 >/dev/null | tail -n 1)
      elif command -v python3 >/dev/null; then
        # python3 forks itself first, so this counts its own size too: an upper bound.
        peak=$(cd "$work" && python3 -c '
import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' "${FAKE[@]}" "$VOSTRAND" -a)"+"
      fi
    fi

    if [[ -n $status ]]; then
      rows+=("$(printf '%5s %7s %7s %-18s %-18s %-18s %7s %7s %8s' "$chain" "$list_mb" "$diff_mb" \
        "$cat_m ($cat_lo-$cat_hi)" "$sync_m ($sync_lo-$sync_hi)" "FAILED" "-" "-" "-")")
    else
      read -r vs_m vs_lo vs_hi <<<"$(stats "${vs_t[@]}")"
      rows+=("$(printf '%5s %7s %7s %-18s %-18s %-18s %7s %7s %8s' "$chain" "$list_mb" "$diff_mb" \
        "$cat_m ($cat_lo-$cat_hi)" "$sync_m ($sync_lo-$sync_hi)" "$vs_m ($vs_lo-$vs_hi)" \
        "$(ratio "$vs_m" "$cat_m")" "$(ratio "$vs_m" "$sync_m")" "$peak")")
      fitpoints+=("$list_mb $diff_mb $vs_m")
    fi

    # nlpatch applies one difference file a run, to the list in the current folder; it needs a
    # configuration with an address and an outbound folder.
    if [[ -n $NLPATCH && -z $status ]]; then
      nl=$TMP/nl
      nl_t=()
      nl_status="same output"
      for ((run = 1; run <= RUNS; run++)); do
        rm -rf "$nl"
        mkdir -p "$nl/out"
        printf 'address 2:2/0\noutbound %s/out\n' "$nl" >"$nl/config"
        (cd "$src" && cp "${inputs[@]}" "$nl/")
        t0=$(now)
        (
          cd "$nl" || exit 1
          list=${inputs[0]}
          for d in "${inputs[@]:1}"; do
            "$NLPATCH" -I config "$list" "$d" >/dev/null 2>&1 || exit 1
            list=NODELIST.${d##*.}
          done
        )
        rc=$?
        t1=$(now)
        nl_t+=("$(ms "$t0" "$t1")")
        if [[ $rc -ne 0 ]]; then
          nl_status="nlpatch failed"
          break
        fi
      done
      if [[ $nl_status == "same output" ]] && ! head -c -1 "$expected" | cmp -s - "$nl/$newest"; then
        nl_status="OUTPUT DIFFERS"
        failures=$((failures + 1))
      fi
      read -r nl_m nl_lo nl_hi <<<"$(stats "${nl_t[@]}")"
      nlrows+=("$(printf '%5s %7s %-20s %9s %8s  %s' "$chain" "$list_mb" "$nl_m ($nl_lo-$nl_hi)" \
        "$(ratio "$nl_m" "$cat_m")" "$(ratio "$nl_m" "${vs_m:-0}")" "$nl_status")")
      rm -rf "$nl"
    fi
    rm -rf "$src" "$work"
  done
done

echo
echo "Medians (smallest-largest) of $RUNS runs in ms; last issue $BENCH_DATE${FAKE:+ (under faketime)}"
printf '%5s %7s %7s %-18s %-18s %-18s %7s %7s %8s\n' chain "list MB" "diff MB" "copy" \
  "durable copy" "vostrand" "/copy" "/durable" "peak KB"
for row in "${rows[@]}"; do echo "$row"; done
if ((${#nlrows[@]} > 0)); then
  echo
  echo "nlpatch (one run per difference file; output compared without the end byte)"
  printf '%5s %7s %-20s %9s %8s\n' chain "list MB" "nlpatch ms" "/copy" "/vostrand"
  for row in "${nlrows[@]}"; do echo "$row"; done
fi
if ((${#fitpoints[@]} >= 3)); then
  # Least squares over t = a + b * list MB + c * diff MB.
  printf '%s\n' "${fitpoints[@]}" | awk '
    { x[NR] = $1; y[NR] = $2; t[NR] = $3 }
    END {
      n = NR
      for (i = 1; i <= n; i++) {
        r[1] = 1; r[2] = x[i]; r[3] = y[i]
        for (p = 1; p <= 3; p++) { v[p] += r[p] * t[i]; for (q = 1; q <= 3; q++) m[p, q] += r[p] * r[q] }
      }
      for (p = 1; p <= 3; p++) {          # Gauss-Jordan elimination of the 3x3 normal equations
        piv = m[p, p]
        if (piv == 0) { print "cost model: the sizes do not separate list and difference bytes"; exit }
        for (q = 1; q <= 3; q++) m[p, q] /= piv
        v[p] /= piv
        for (s = 1; s <= 3; s++) if (s != p) {
          f = m[s, p]
          for (q = 1; q <= 3; q++) m[s, q] -= f * m[p, q]
          v[s] -= f * v[p]
        }
      }
      printf "\ncost model: %.1f ms + %.3f ms/MB of list + %.3f ms/MB of difference files", v[1], v[2], v[3]
      if (v[2] > 0) printf " (a difference byte costs %.1f list bytes)", v[3] / v[2]
      printf "\n"
    }'
fi
if ((failures > 0)); then
  echo
  echo "$failures of the runs above FAILED (see above)."
  exit 1
fi
