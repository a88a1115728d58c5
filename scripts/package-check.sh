#!/bin/sh
# Checks what a built tree installs and packages:
#   1. cmake --install into a DESTDIR staging folder under another prefix: exactly the
#      programs, the update service, the manual pages, the systemd units, the sysusers.d and
#      tmpfiles.d files, /etc/vostrand/README and the documents, nothing of listgen or the
#      tests;
#   2. cpack -G DEB, the control fields (Package, Version, Depends, Recommends, Suggests,
#      Section, the word "nodelist" in the description);
#   3. the package unpacked with dpkg -x: both programs update an example folder made by
#      listgen, nodelist reads the new list, and the manual pages render without warnings;
#   4. the units as installed: systemd-analyze verify, and an exposure level of at most 2.0
#      from systemd-analyze security for each instance of the update service;
#   5. lintian, when installed: errors and warnings fail the check.
# Usage: sh scripts/package-check.sh BUILD_DIR
set -eu
[ $# -eq 1 ] || { echo "usage: sh scripts/package-check.sh BUILD_DIR" >&2; exit 2; }
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vostrand-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

fail() { echo "package-check: $*" >&2; exit 1; }
field() { dpkg-deb -f "$deb" "$1"; }

version=$(sed -n 's/^project(vostrand VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
[ -n "$version" ] || fail "no version in the project() line of CMakeLists.txt"

# 1. Staged installation under another prefix.
DESTDIR="$scratch/stage" cmake --install "$build" --prefix /opt/vostrand >/dev/null
(cd "$scratch/stage" && find . -type f | sort) >"$scratch/staged"
cat >"$scratch/expected" <<EOF
./etc/vostrand/README
./opt/vostrand/bin/nodelist
./opt/vostrand/bin/nodelist-update
./opt/vostrand/bin/vostrand
./opt/vostrand/bin/vostrand-dos
./opt/vostrand/lib/systemd/system/vostrand-mail.service
./opt/vostrand/lib/systemd/system/vostrand-mail@.service
./opt/vostrand/lib/systemd/system/vostrand-update.path
./opt/vostrand/lib/systemd/system/vostrand-update.service
./opt/vostrand/lib/systemd/system/vostrand-update@.service
./opt/vostrand/lib/systemd/system/vostrand-update@.timer
./opt/vostrand/lib/sysusers.d/vostrand.conf
./opt/vostrand/lib/tmpfiles.d/vostrand.conf
./opt/vostrand/share/doc/vostrand/changelog.gz
./opt/vostrand/share/doc/vostrand/copyright
./opt/vostrand/share/doc/vostrand/examples/fidonet.conf
./opt/vostrand/share/doc/vostrand/examples/fsxnet.conf
./opt/vostrand/share/man/man1/nodelist.1.gz
./opt/vostrand/share/man/man1/vostrand-dos.1.gz
./opt/vostrand/share/man/man1/vostrand.1.gz
./opt/vostrand/share/man/man8/nodelist-update.8.gz
EOF
diff -u "$scratch/expected" "$scratch/staged" >&2 || fail "cmake --install staged other files"

# 2. The Debian package and its control fields.
rm -f "$build"/vostrand_*.deb
(cd "$build" && cpack -G DEB >"$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$build"/vostrand_"$version"_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "cpack made no vostrand_${version}_*.deb"
[ "$(field Package)" = vostrand ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', CMakeLists.txt says $version"
[ "$(field Section)" = comm ] || fail "Section is '$(field Section)'"
[ "$(field Recommends)" = "unzip, 7zip, arj, arc" ] || fail "Recommends is '$(field Recommends)'"
[ "$(field Suggests)" = "bsd-mailx | mailx, binkd" ] || fail "Suggests is '$(field Suggests)'"
# apt-cache search nodelist finds the package by its summary.
field Description | head -n 1 | grep -q nodelist || fail "the summary lacks the word nodelist"
depends=$(field Depends)
for lib in libc6 libstdc++6 libgcc-s1 libsqlite3-0; do
  case ", $depends" in *", $lib "* | *", $lib,"* | *", $lib") ;; *) fail "Depends lacks $lib: $depends" ;; esac
done
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ "$(field Description | wc -l)" -gt 1 ] || fail "no long Description"

# 3. The unpacked package at work.
root="$scratch/root"
dpkg -x "$deb" "$root"
for f in usr/bin/vostrand usr/bin/vostrand-dos usr/bin/nodelist usr/bin/nodelist-update \
  usr/share/man/man1/vostrand.1.gz usr/share/man/man1/vostrand-dos.1.gz \
  usr/share/man/man1/nodelist.1.gz \
  usr/share/man/man8/nodelist-update.8.gz usr/share/doc/vostrand/copyright \
  usr/share/doc/vostrand/changelog.gz usr/lib/systemd/system/vostrand-update@.service \
  usr/lib/systemd/system/vostrand-update@.timer usr/lib/systemd/system/vostrand-update.path \
  usr/lib/systemd/system/vostrand-update.service usr/lib/systemd/system/vostrand-mail@.service \
  usr/lib/systemd/system/vostrand-mail.service usr/lib/sysusers.d/vostrand.conf \
  usr/lib/tmpfiles.d/vostrand.conf etc/vostrand/README; do
  [ -f "$root/$f" ] || fail "the package lacks /$f"
done
for prog in vostrand vostrand-dos; do
  folder="$scratch/example-$prog"
  mkdir "$folder"
  "$build/listgen" series --dir "$folder" --weeks 1 >/dev/null
  set +e
  (cd "$folder" && "$root/usr/bin/$prog" >"$scratch/run.log" 2>&1)
  code=$?
  set -e
  [ "$code" -eq 0 ] || { cat "$scratch/run.log" >&2; fail "installed $prog ended with exit code $code"; }
  new=$(cd "$folder/expect" && ls NODELIST.*)
  cmp -s "$folder/$new" "$folder/expect/$new" || fail "installed $prog wrote a wrong $new"
  "$root/usr/bin/nodelist" -d "$folder" binkd -o "$scratch/nodelist.inc" 2>"$scratch/run.log" ||
    { cat "$scratch/run.log" >&2; fail "installed nodelist failed on the new $new"; }
  grep -q '^node ' "$scratch/nodelist.inc" || fail "installed nodelist wrote no node line"
done
for page in man1/vostrand.1 man1/vostrand-dos.1 man1/nodelist.1 man8/nodelist-update.8; do
  warnings=$(gzip -dc "$root/usr/share/man/$page.gz" | groff -ww -man -Tutf8 -z 2>&1)
  [ -z "$warnings" ] || fail "$page: $warnings"
  # apropos nodelist finds every page by its NAME line.
  gzip -dc "$root/usr/share/man/$page.gz" | sed -n '/^\.SH NAME/{n;p;}' | grep -q nodelist ||
    fail "the NAME line of $page lacks the word nodelist"
done

# 4. The units as installed, next to the system's own units that they refer to.
command -v systemd-analyze >/dev/null 2>&1 ||
  fail "systemd-analyze is missing: install the Debian package systemd (sh scripts/deps.sh)"
units=$root/usr/lib/systemd/system
verify=$scratch/verify
mkdir -p "$verify/usr/lib/systemd/system"
for dir in /lib/systemd/system /usr/lib/systemd/system; do
  [ -d "$dir" ] && cp -R "$dir/." "$verify/usr/lib/systemd/system/"
done
cp -R "$root/." "$verify/"
instances="vostrand-update@fidonet.service vostrand-update@fidonet.timer vostrand-update.service
  vostrand-update.path vostrand-mail@fidonet.service vostrand-mail.service"
# shellcheck disable=SC2086
systemd-analyze verify --man=no --root="$verify" $instances >"$scratch/verify.log" 2>&1 ||
  { cat "$scratch/verify.log" >&2; fail "systemd-analyze verify failed"; }
# Its own check of Documentation= runs man on the host; here the pages must be in the package.
for page in $(sed -n 's/^Documentation=//p' "$units"/vostrand-*); do
  case $page in
    man:*\(*\)) stem=${page#man:} section=${stem#*\(} section=${section%\)} stem=${stem%\(*}
      [ -f "$root/usr/share/man/man$section/$stem.$section.gz" ] ||
        fail "a unit names $page, which the package lacks" ;;
  esac
done
# The update's sandbox; the mail units are looser by design (sendmail needs its rights),
# and their level is shown.
for unit in vostrand-update@fidonet.service vostrand-update@fsxnet.service \
  vostrand-update.service vostrand-mail@fidonet.service; do
  systemd-analyze security --offline=yes --root="$verify" "$unit" >"$scratch/security.log" 2>&1 ||
    { cat "$scratch/security.log" >&2; fail "systemd-analyze security failed for $unit"; }
  level=$(sed -n 's/^.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' "$scratch/security.log")
  [ -n "$level" ] || { cat "$scratch/security.log" >&2; fail "no exposure level for $unit"; }
  case $unit in
    vostrand-update*)
      awk -v l="$level" 'BEGIN { exit !(l <= 2.0) }' ||
        { cat "$scratch/security.log" >&2; fail "$unit has the exposure level $level, above 2.0"; } ;;
  esac
  echo "package-check: $unit: exposure level $level"
done

# 5. lintian.
if command -v lintian >/dev/null 2>&1; then
  lintian --fail-on error,warning "$deb" || fail "lintian found errors or warnings"
else
  echo "package-check: lintian is not installed; skipped" >&2
fi
echo "package-check: $(basename "$deb") is fine"
