#!/usr/bin/env bash
# cmake --install of the build into a scratch DESTDIR: every file lands where the
# GNU install directories say, no program holds a path of the build machine, and
# the uninstall script takes everything away again.
# Arguments: source dir, build dir, prefix, bindir, libexecdir, datadir, mandir, with-gui (ON/OFF).
set -euo pipefail
source_dir=$1 build_dir=$2 prefix=$3 bindir=$4 libexecdir=$5 datadir=$6 mandir=$7 gui=$8
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
root="$work/root"

DESTDIR="$root" cmake --install "$build_dir" >/dev/null
top="$root$prefix"

expected=(
  "$bindir/unfogwinder-cli"
  "$mandir/man1/unfogwinder-cli.1"
)
if [ "$gui" = ON ]; then
  expected+=(
    "$bindir/unfogwinder"
    "$libexecdir/unfogwinder/unfogwinder-launch-at-login"
    "$datadir/applications/org.unfogwinder.Unfogwinder.desktop"
    "$datadir/applications/org.unfogwinder.UnfogwinderDecryptHere.desktop"
    "$datadir/metainfo/org.unfogwinder.Unfogwinder.metainfo.xml"
    "$datadir/mime/packages/org.unfogwinder.Unfogwinder.xml"
    "$datadir/icons/hicolor/scalable/apps/org.unfogwinder.Unfogwinder.svg"
    "$datadir/icons/hicolor/48x48/apps/org.unfogwinder.Unfogwinder.png"
    "$datadir/icons/hicolor/scalable/mimetypes/application-x-fogwound.svg"
    "$datadir/icons/hicolor/48x48/mimetypes/application-x-fogwound.png"
    "$mandir/man1/unfogwinder.1"
  )
fi
fail=0
for f in "${expected[@]}"; do
  if [ ! -f "$top/$f" ]; then
    echo "not installed: $f"
    fail=1
  fi
done
# Installed into the prefix only, and no "libexec" unless that is the libexec folder.
if [ "$(find "$root" -mindepth 1 -maxdepth 1 | wc -l)" -ne 1 ]; then
  echo "installed outside the prefix:"; find "$root" -mindepth 1 -maxdepth 2
  fail=1
fi
if [ "$libexecdir" != libexec ] && [ -e "$top/libexec" ]; then
  echo "installed into libexec although CMAKE_INSTALL_LIBEXECDIR is $libexecdir"
  fail=1
fi

# No program holds the paths of this tree (sources named through __FILE__, debug information).
while IFS= read -r -d '' program; do
  if strings -a "$program" | grep -F -q -e "$source_dir" -e "$build_dir"; then
    echo "$program holds build paths:"
    strings -a "$program" | grep -F -e "$source_dir" -e "$build_dir" | head -5
    fail=1
  fi
done < <(find "$top" -type f -perm -u+x -print0)

DESTDIR="$root" cmake -P "$build_dir/Uninstall.cmake" >/dev/null
left="$(find "$root" -mindepth 1 ! -path "$root${prefix%/*}" ! -path "$top" | grep -v -x -F -f <(
  d="$top"; while [ "$d" != "$root" ] && [ -n "$d" ]; do echo "$d"; d="${d%/*}"; done) || true)"
if [ -n "$left" ]; then
  echo "left behind by uninstall:"; echo "$left"
  fail=1
fi
exit $fail
