#!/bin/sh
# Makes the Debian package of a built tree with cpack and unpacks it with dpkg -x into
# BUILD_DIR/package-root/, where the tests of the package as installed find it.
# Usage: sh tests/package/stage.sh BUILD_DIR
set -eu
build=$1
root=$build/package-root
out=$build/package-test
rm -rf "$root" "$out"
if ! (cd "$build" && cpack -G DEB -B "$out" >"$out.log" 2>&1); then
  cat "$out.log" >&2
  exit 1
fi
dpkg -x "$out"/vostrand_*.deb "$root"
