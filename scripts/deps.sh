#!/bin/sh
# Installs what building and testing need, from Debian packages, when it is missing.
# As root it uses apt-get; otherwise it names the packages to install.
set -e
need=""
have() { command -v "$1" >/dev/null 2>&1; }
have cmake || need="$need cmake"
have ninja || need="$need ninja-build"
have g++ || need="$need g++"
[ -f /usr/include/gtest/gtest.h ] || need="$need libgtest-dev"
have faketime || need="$need faketime"
have tmux || need="$need tmux"
have zip || need="$need zip"
have unzip || need="$need unzip"
have arj || need="$need arj"
have arc || need="$need arc"
have 7zz || need="$need 7zip"
have groff || need="$need groff"
# nodelist: SQLite to build and to query its databases, binkd to read its node lines (and
# the service's tests run beside Debian's binkd, with its user ftn).
[ -f /usr/include/sqlite3.h ] || need="$need libsqlite3-dev"
have sqlite3 || need="$need sqlite3"
have binkd || [ -x /usr/sbin/binkd ] || need="$need binkd"
have dpkg-shlibdeps || need="$need dpkg-dev"
have lintian || need="$need lintian"
# The package check verifies the systemd units; the service tests run a case as nobody.
have systemd-analyze || need="$need systemd"
have setpriv || need="$need util-linux"
# The service's tests: the sync before a rename seen by strace, mail delivered by Debian's
# bsd-mailx and exim4.
have strace || need="$need strace"
have bsd-mailx || need="$need bsd-mailx"
[ -x /usr/sbin/exim4 ] || need="$need exim4"
# clang with its runtime libraries builds the fuzz targets.
have clang++ || need="$need clang"
have clang++ && [ -f "$(clang++ -print-file-name=libclang_rt.fuzzer-x86_64.a 2>/dev/null)" ] ||
  [ "$(uname -m)" != x86_64 ] || need="$need libclang-rt-dev"
[ -z "$need" ] && exit 0
if [ "$(id -u)" = 0 ]; then
  echo "Installing:$need"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $need >/dev/null
else
  echo "Please install these Debian packages first:$need" >&2
  echo "  sudo apt-get install$need" >&2
  exit 1
fi
