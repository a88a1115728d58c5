#!/usr/bin/env bash
# Times nodelist's commands against cat of the same list and sqlite3's own import.
#
# Usage: bench/nodelist.sh [SIZE_MB...]     (default: 5 45)
# Environment: BUILD_DIR (default: build next to this folder's parent), RUNS (default 7, at
#              least 5), BENCH_DATE (the new list's day, default 2026-12-18: the commands
#              read named files, so no faketime is needed).
#
# For each size it generates, with listgen --internet (most nodes with internet flags in all
# their forms), a list and the next week's, then takes in RUNS rounds that interleave them
# (so that a busy machine slows each alike):
#   read     cat LIST >/dev/null        (reading the list)
#   copy     cat LIST >FILE             (reading and writing it, as bench.sh's copy)
#   show     nodelist -f LIST show 0:0/0: every entry placed, none found
#   binkd    nodelist -f LIST binkd -o FILE: every entry and its flags read, the lines written
#   sqlite   nodelist -f LIST sqlite FILE.db
#   import   sqlite3 FILE.db: the same tables and indexes, the same rows from CSV with .import
#   diff     nodelist diff -o FILE LIST NEXT, with its check by the merge
# and prints the medians (smallest-largest) in ms. show and binkd are given as multiples of
# both cat times, "x read" (cat LIST >/dev/null) and "x copy" (cat LIST >FILE); sqlite as a
# multiple of the import; the difference file's size against listgen's own. Every difference
# file is applied with listgen and compared with the next list; the database passes PRAGMA
# integrity_check. Builds nothing.
set -u

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
RUNS=${RUNS:-7}
((RUNS < 5)) && RUNS=5
BENCH_DATE=${BENCH_DATE:-2026-12-18}
NODELIST=$BUILD_DIR/nodelist
LISTGEN=$BUILD_DIR/listgen
SIZES=("$@")
((${#SIZES[@]} == 0)) && SIZES=(5 45)
for tool in "$NODELIST" "$LISTGEN"; do
  [[ -x $tool ]] || { echo "bench: $tool not found; build first or set BUILD_DIR" >&2; exit 2; }
done
command -v sqlite3 >/dev/null || { echo "bench: sqlite3 is needed (sh scripts/deps.sh)" >&2; exit 2; }

TMP=$(mktemp -d "${TMPDIR:-/tmp}/nodelist-bench-XXXXXX")
trap 'rm -rf "$TMP"' EXIT

. "$ROOT/bench/timing.sh"
# Times a command (its output to the files it names) and appends the ms to the array $1.
timed() {
  local -n into=$1
  shift
  local t0 t1
  t0=$(now)
  "$@" >/dev/null 2>&1
  local rc=$?
  t1=$(now)
  ((rc == 0 || rc == 1)) || { echo "bench: FAILED ($rc): $*" >&2; exit 1; }
  into+=("$(ms "$t0" "$t1")")
}

rows=()
for size in "${SIZES[@]}"; do
  src=$TMP/s
  rm -rf "$src"
  "$LISTGEN" series --dir "$src" --date "$BENCH_DATE" --weeks 1 --size-mb "$size" --internet \
    --expect-last >/dev/null || { echo "bench: listgen failed" >&2; exit 1; }
  list=$(ls "$src"/NODELIST.*)
  next=$(ls "$src"/expect/NODELIST.*)
  theirs=$(stat -c %s "$(ls "$src"/NODEDIFF.*)")
  list_mb=$(awk -v b="$(stat -c %s "$list")" 'BEGIN { printf "%.1f", b / 1048576 }')

  # The rows of the import: the database nodelist writes, as CSV, and its schema.
  "$NODELIST" -f "$list" sqlite "$TMP/ref.db" >/dev/null 2>&1 || { echo "bench: sqlite failed" >&2; exit 1; }
  for t in lists nodes flags endpoints; do sqlite3 -csv "$TMP/ref.db" "SELECT * FROM $t" >"$TMP/$t.csv"; done
  sqlite3 "$TMP/ref.db" "SELECT sql || ';' FROM sqlite_master WHERE type = 'table'" >"$TMP/tables.sql"
  sqlite3 "$TMP/ref.db" "SELECT sql || ';' FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL" \
    >"$TMP/indexes.sql"
  {
    echo ".read $TMP/tables.sql"
    echo ".mode csv"
    for t in lists nodes flags endpoints; do echo ".import $TMP/$t.csv $t"; done
    echo ".read $TMP/indexes.sql"
  } >"$TMP/import.sql"

  cat_t=() copy_t=() show_t=() binkd_t=() sqlite_t=() import_t=() diff_t=()
  for ((run = 1; run <= RUNS; run++)); do
    timed cat_t sh -c "cat '$list' >/dev/null"
    rm -f "$TMP/copy"
    timed copy_t sh -c "cat '$list' >'$TMP/copy'"
    timed show_t "$NODELIST" -f "$list" show 0:0/0
    timed binkd_t "$NODELIST" -f "$list" binkd -o "$TMP/nodelist.inc"
    rm -f "$TMP/n.db"
    timed sqlite_t "$NODELIST" -f "$list" sqlite "$TMP/n.db"
    rm -f "$TMP/i.db"
    timed import_t sh -c "sqlite3 '$TMP/i.db' <'$TMP/import.sql'"
    timed diff_t "$NODELIST" diff -o "$TMP/made.diff" "$list" "$next"
  done
  [[ $(sqlite3 "$TMP/n.db" "PRAGMA integrity_check") == ok ]] || { echo "bench: database not ok" >&2; exit 1; }
  [[ $(sqlite3 "$TMP/n.db" "SELECT count(*) FROM flags") == $(sqlite3 "$TMP/i.db" "SELECT count(*) FROM flags") ]] ||
    { echo "bench: the import holds other rows" >&2; exit 1; }
  "$LISTGEN" apply "$list" "$TMP/made.diff" "$TMP/applied" >/dev/null &&
    cmp -s "$TMP/applied" "$next" || { echo "bench: the difference file does not make the next list" >&2; exit 1; }
  ours=$(stat -c %s "$TMP/made.diff")

  read -r c_m c_lo c_hi <<<"$(stats "${cat_t[@]}")"
  read -r p_m p_lo p_hi <<<"$(stats "${copy_t[@]}")"
  read -r s_m s_lo s_hi <<<"$(stats "${show_t[@]}")"
  read -r b_m b_lo b_hi <<<"$(stats "${binkd_t[@]}")"
  read -r q_m q_lo q_hi <<<"$(stats "${sqlite_t[@]}")"
  read -r i_m i_lo i_hi <<<"$(stats "${import_t[@]}")"
  read -r d_m d_lo d_hi <<<"$(stats "${diff_t[@]}")"
  rows+=("list $list_mb MB, $(grep -c '' "$list") lines, $(grep -c 'I[BT][NC]' "$list") with internet flags
  read     $c_m ($c_lo-$c_hi)   cat LIST >/dev/null
  copy     $p_m ($p_lo-$p_hi)   cat LIST >FILE
  show     $s_m ($s_lo-$s_hi)   $(ratio "$s_m" "$c_m") x read   $(ratio "$s_m" "$p_m") x copy
  binkd    $b_m ($b_lo-$b_hi)   $(ratio "$b_m" "$c_m") x read   $(ratio "$b_m" "$p_m") x copy
  sqlite   $q_m ($q_lo-$q_hi)   $(ratio "$q_m" "$i_m") x import
  import   $i_m ($i_lo-$i_hi)   sqlite3 .import of the same rows
  diff     $d_m ($d_lo-$d_hi)   $ours bytes, listgen's own $theirs ($(ratio "$ours" "$theirs")x)")
done

echo
echo "Medians (smallest-largest) of $RUNS runs in ms"
for row in "${rows[@]}"; do echo "$row"; done
