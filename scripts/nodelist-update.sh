#!/bin/sh
# Brings the node list in one folder up to date and acts on what the update reports.
# Run it after new difference files have arrived, from cron, a systemd timer or a mailer's
# hook.
#
# Usage: nodelist-update.sh FOLDER [OPTIONS...]
#   FOLDER   the folder that holds the lists (NODELIST.nnn)
#   OPTIONS  passed to the program unchanged, e.g. -i /var/spool/fido/in -k
#
# Environment:
#   VOSTRAND           the program to run (default: vostrand)
#   NODELIST_COMPILER  shell command run in FOLDER after a new list was written, to compile
#                      the nodelist index; $1 is FOLDER (default: ":", nothing)
#   NODELIST_MAIL      shell command that mails its standard input to the sysop; $1 is the
#                      subject (default: mail -s "$1" "$SYSOP")
#   SYSOP              the sysop's mail address (default: the user running the script)
#   NODELIST_RERUNS    how often to run again when the open-file limit cut the chain
#                      (default: 10)
#
# What each exit code of the program leads to:
#   0        a new list: compile the index
#   5        a new list, more to do: run again, then compile the index
#   6        a new list, a bad difference file was left out: compile, mail the sysop
#   1        nothing to do
#   2-4, 8, 9 and any other code: mail the sysop the program's messages
#
# The script ends with 0 after exit codes 0 and 1 (also after 5 and a good second run),
# 7 when the compile command failed, and otherwise with the program's last exit code.
set -u

if [ $# -lt 1 ]; then
  echo "usage: nodelist-update.sh FOLDER [OPTIONS...]" >&2
  exit 8
fi
folder=$1
shift

program=${VOSTRAND:-vostrand}
compiler=${NODELIST_COMPILER:-:}
mailer=${NODELIST_MAIL:-'mail -s "$1" "$SYSOP"'}
reruns=${NODELIST_RERUNS:-10}
SYSOP=${SYSOP:-$(id -un 2>/dev/null || echo root)}
export SYSOP

say() { printf 'nodelist-update: %s\n' "$*"; }

meaning() {
  case $1 in
    0) echo "a new list was written" ;;
    1) echo "nothing changed" ;;
    2) echo "no list was found" ;;
    3) echo "a list file is bad" ;;
    4) echo "an unpacked difference file is bad" ;;
    5) echo "a new list was written, but the open-file limit cut the chain" ;;
    6) echo "a new list was written after a bad difference file was left out: inspect it" ;;
    8) echo "command-line error" ;;
    9) echo "no resources: fewer than 3 files can be opened" ;;
    126 | 127) echo "the program $program could not be started" ;;
    255) echo "the program's memory was not brought back after an unpacker ran" ;;
    *) echo "unknown exit code" ;;
  esac
}

# notify SUBJECT: mails standard input to the sysop.
notify() {
  sh -c "$mailer" nodelist-mail "$1" || say "could not mail $SYSOP: $1" >&2
}

log=$(mktemp "${TMPDIR:-/tmp}/nodelist-update.XXXXXX") || exit 9
trap 'rm -f "$log"' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

if ! cd "$folder" 2>/dev/null; then
  say "cannot enter $folder"
  echo "nodelist-update.sh cannot enter the folder $folder." | notify "node list update: no folder $folder"
  exit 2
fi

# Run, and run again while the open-file limit cuts the chain.
newlist=0
runs=0
while :; do
  runs=$((runs + 1))
  echo "== $program${*:+ $*} (run $runs in $PWD)" >>"$log"
  "$program" "$@" >>"$log" 2>&1
  code=$?
  echo "== exit code $code: $(meaning "$code")" >>"$log"
  case $code in
    0 | 5 | 6) newlist=1 ;;
  esac
  if [ "$code" -eq 5 ] && [ "$runs" -le "$reruns" ]; then
    say "exit code 5: $(meaning 5); running again"
    continue
  fi
  break
done

# One line when nothing happened; otherwise the program's messages as well.
if [ "$code" -ne 1 ] || [ "$newlist" -eq 1 ]; then
  cat "$log"
fi
say "exit code $code: $(meaning "$code")"

status=0
if [ "$newlist" -eq 1 ]; then
  if ! sh -c "$compiler" nodelist-compiler "$PWD"; then
    say "the compile command failed: $compiler"
    { echo "The new node list in $PWD was written, but the compile command failed:"
      echo "  $compiler"
      echo
      cat "$log"; } | notify "node list update in $PWD: compile command failed"
    status=7
  fi
fi

case $code in
  0 | 1) ;;
  6)
    { echo "A new node list was written in $PWD, but a bad difference file was left out."
      echo "Please inspect it; it stays in place until it is replaced or removed."
      echo
      cat "$log"; } | notify "node list update in $PWD: difference file left out"
    [ "$status" -eq 0 ] && status=6
    ;;
  *)
    { echo "The node list update in $PWD ended with exit code $code: $(meaning "$code")."
      echo
      cat "$log"; } | notify "node list update in $PWD: exit code $code"
    [ "$status" -eq 0 ] && status=$code
    ;;
esac
exit "$status"
