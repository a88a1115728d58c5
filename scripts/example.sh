#!/bin/sh
# Builds the programs, makes an example nodelist folder for today's date in example/, and
# runs an update on it: last week's list, an unpacked difference file and a packed one.
set -e
cd "$(dirname "$0")/.."
sh scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# The manual pages too, so that cpack -G DEB can package this build.
cmake --build build --target vostrand vostrand-dos listgen docs >/dev/null

rm -rf example
mkdir -p example/in
# Two weeks of Friday issues up to today: NODELIST of two weeks ago, and the two
# difference files that bring it up to date.
build/listgen series --dir example --weeks 2 --no-expect >/dev/null
# The newest issue's difference file arrives packed, as a tosser leaves it.
back=$(( ($(date +%w) - 5 + 7) % 7 ))
day=$(date -d "today - $back days" +%j)
(cd example && zip -q -m "in/NODEDIFF.Z$(printf %02d "$(expr "$day" % 100)")" "NODEDIFF.$day")

echo "Example folder example/:"
ls example example/in
echo
echo "Running: cd example && ../build/vostrand -i in"
echo
cd example
set +e
../build/vostrand -i in
code=$?
echo
echo "Exit code $code. The folder now holds:"
ls
exit 0
