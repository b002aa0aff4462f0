#!/usr/bin/env bash
# The Debian packages as a distribution builds and a user installs them:
#  - packaging/build-debs makes unfogwinder-cli and unfogwinder (dpkg-buildflags);
#  - each holds its files and no generated cache, a copyright file and a changelog;
#  - lintian reports no error and no warning, hardening-check passes on every
#    program, the long descriptions keep within 80 columns;
#  - in a clean Debian root (debootstrap minbase, kept as a tarball in the build
#    folder between runs): the command line's dependency closure holds no Qt GUI
#    library, each package installs, works (the CLI decrypts the example, the tray
#    application's libraries resolve and the MIME type is registered) and purges
#    with its dependencies without leaving anything behind.
# Needs root (debootstrap, chroot); CI runs as root, and a CI run that is not
# root fails here instead of skipping.
# Arguments: source dir, build dir.
set -euo pipefail
source_dir=$1 build_dir=$2

if [ "$(id -u)" -ne 0 ]; then
  if [ -n "${CI:-}" ]; then
    echo "the packaging test needs root, and CI runs as root: not skipping it there"
    exit 1
  fi
  echo "skipped: building a clean root and installing into it needs root"
  exit 77
fi
for tool in dpkg-buildflags lintian hardening-check debootstrap; do
  command -v "$tool" >/dev/null || { echo "$tool missing: run scripts/install-deps"; exit 1; }
done

work="$(mktemp -d)"
root="$work/root"
cleanup() {
  if mountpoint -q "$root/proc" 2>/dev/null; then umount "$root/proc" || umount -l "$root/proc" || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail=0
note() { echo "$*"; fail=1; }

# ---- Build ----
# Half the cores: the rest of the suite runs beside this test.
jobs=$(($(nproc) / 2))
[ "$jobs" -ge 1 ] || jobs=1
JOBS=$jobs "$source_dir/packaging/build-debs" "$build_dir/debian-build" "$work/out" >"$work/build.log" 2>&1 || {
  tail -50 "$work/build.log"; exit 1; }
cli_deb="$(ls "$work"/out/unfogwinder-cli_*.deb)"
gui_deb="$(ls "$work"/out/unfogwinder_*.deb)"
version="$(dpkg-deb -f "$gui_deb" Version)"

# ---- What each package holds ----
contents() { dpkg-deb -c "$1" | awk '{ print $NF }' | sed 's|^\./|/|'; }
contents "$cli_deb" >"$work/cli.contents"
contents "$gui_deb" >"$work/gui.contents"
expect_in() {
  local list=$1; shift
  for f in "$@"; do grep -q -x -F "$f" "$work/$list.contents" || note "not in the $list package: $f"; done
}
expect_not_in() {
  local list=$1 pattern=$2
  if grep -E "$pattern" "$work/$list.contents"; then note "the $list package holds the above ($pattern)"; fi
}
expect_in cli /usr/bin/unfogwinder-cli /usr/share/man/man1/unfogwinder-cli.1.gz \
  /usr/share/bash-completion/completions/unfogwinder-cli /usr/share/zsh/vendor-completions/_unfogwinder-cli \
  /usr/share/fish/vendor_completions.d/unfogwinder-cli.fish \
  /usr/share/doc/unfogwinder-cli/copyright /usr/share/doc/unfogwinder-cli/changelog.gz
expect_not_in cli '/usr/bin/unfogwinder$|/libexec/|/applications/|/mime/|/icons/|/metainfo/'
expect_in gui /usr/bin/unfogwinder /usr/libexec/unfogwinder/unfogwinder-launch-at-login \
  /usr/share/applications/org.unfogwinder.Unfogwinder.desktop \
  /usr/share/applications/org.unfogwinder.UnfogwinderDecryptHere.desktop \
  /usr/share/mime/packages/org.unfogwinder.Unfogwinder.xml \
  /usr/share/metainfo/org.unfogwinder.Unfogwinder.metainfo.xml \
  /usr/share/icons/hicolor/scalable/apps/org.unfogwinder.Unfogwinder.svg \
  /usr/share/icons/hicolor/scalable/mimetypes/application-x-fogwound.svg \
  /usr/share/man/man1/unfogwinder.1.gz \
  /usr/share/doc/unfogwinder/copyright /usr/share/doc/unfogwinder/changelog.gz
expect_not_in gui '/usr/bin/unfogwinder-cli$|unfogwinder-cli\.1'
# Caches belong to the machine (the packages' triggers make them), not to a package.
for list in cli gui; do
  expect_not_in "$list" '/mime/(mime\.cache|application/)|icon-theme\.cache|mimeinfo\.cache'
done
depends="$(dpkg-deb -f "$gui_deb" Depends)"
for library in libarchive13 libssl3 libqt6widgets6; do
  grep -q "$library" <<<"$depends" || note "the tray package's Depends lacks $library: $depends"
done
if dpkg-deb -f "$gui_deb" Depends Pre-Depends | grep -q unfogwinder-cli; then
  note "the tray package depends on the command line's, which it does not run"
fi
# The changelog is NEWS.md's, as Debian's tools read it.
mkdir "$work/doc"
dpkg-deb --fsys-tarfile "$gui_deb" | tar -x -C "$work/doc" ./usr/share/doc/unfogwinder/changelog.gz
changelog_version="$(zcat "$work/doc/usr/share/doc/unfogwinder/changelog.gz" | dpkg-parsechangelog -l - -S Version)"
[ "$changelog_version" = "$version" ] || note "the changelog's version is $changelog_version, the package's $version"

# ---- lintian, hardening-check, descriptions ----
lintian --fail-on error,warning --display-info "$cli_deb" "$gui_deb" >"$work/lintian.log" 2>&1 || {
  note "lintian:"; grep -v '^N:' "$work/lintian.log" || true; }
mkdir "$work/files"
for deb in "$cli_deb" "$gui_deb"; do
  dpkg-deb -x "$deb" "$work/files"
  # At most 80 columns: the synopsis with "Description: ", the long lines as they are.
  dpkg-deb -f "$deb" Description | awk -v deb="${deb##*/}" '
    NR == 1 && length($0) + 13 > 80 { print deb ": the synopsis is too long: " $0; bad = 1 }
    NR > 1 && length($0) > 80 { print deb ": a description line is too long: " $0; bad = 1 }
    END { exit bad }' || fail=1
done
programs=0
while IFS= read -r -d '' program; do
  if [ "$(head -c 4 "$program" | od -An -c | tr -d ' ')" = '177ELF' ]; then
    programs=$((programs + 1))
    # Control flow integrity (IBT/SHSTK) is no dpkg-buildflags feature of Debian 12, and
    # its C library objects lack the marks, so no program there has it (/usr/bin/ls
    # neither): every other check applies.
    hardening-check --nocfprotection "$program" >"$work/hardening.log" 2>&1 || {
      note "hardening-check:"; cat "$work/hardening.log"; }
  fi
done < <(find "$work/files" -type f -perm -u+x -print0)
[ "$programs" -eq 3 ] || note "expected 3 programs in the packages, found $programs"

# ---- A clean root ----
clean_root_tar="$build_dir/debian-clean-root.tar"
if [ ! -f "$clean_root_tar" ]; then
  mkdir "$work/new-root"
  debootstrap --variant=minbase bookworm "$work/new-root" http://deb.debian.org/debian >"$work/debootstrap.log" 2>&1 || {
    tail -20 "$work/debootstrap.log"; exit 1; }
  tar -C "$work/new-root" -cf "$clean_root_tar.part" . && mv "$clean_root_tar.part" "$clean_root_tar"
  rm -rf "$work/new-root"
fi
mkdir "$root"
tar -C "$root" -xf "$clean_root_tar"
# The same archive sections as this machine, whose libraries the programs were built against.
cp /etc/apt/sources.list.d/*.sources "$root/etc/apt/sources.list.d/" 2>/dev/null || true
[ ! -f /etc/apt/sources.list ] || cp /etc/apt/sources.list "$root/etc/apt/sources.list"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
# Nothing installed here starts a service.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
mount -t proc proc "$root/proc" 2>/dev/null || true
mkdir -p "$root/tmp/packages"
cp "$cli_deb" "$gui_deb" "$root/tmp/packages/"
in_root() { DEBIAN_FRONTEND=noninteractive chroot "$root" "$@"; }
# The programs as a user runs them: what they keep for the user lives in the
# user's home, not in what the package owns.
mkdir -p "$root/tmp/home"
as_user_in_root() { in_root env HOME=/tmp/home "$@"; }
apt_in_root() { in_root apt-get -q -y -o Dpkg::Use-Pty=0 --no-install-recommends "$@"; }
apt_in_root update >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; exit 1; }

# Every file of the root except apt's and dpkg's own records and logs.
snapshot() {
  (cd "$root" && find . -xdev \( -path ./proc -o -path ./tmp -o -path ./var/cache -o -path ./var/lib/apt \
    -o -path ./var/lib/dpkg -o -path ./var/log -o -path ./run \) -prune -o -print | LC_ALL=C sort) >"$1"
}
snapshot "$work/before"

install_and_purge() {
  local package=$1 deb=$2; shift 2
  # The rest: what the package needs only to show that it works.
  apt_in_root install "/tmp/packages/${deb##*/}" "$@" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; return 1; }
}
purge_and_compare() {
  local package=$1; shift
  apt_in_root purge "$package" "$@" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; note "purge of $package failed"; }
  apt_in_root autoremove --purge >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; note "autoremove failed"; }
  if in_root dpkg-query -W "$package" >/dev/null 2>&1; then note "$package is still known to dpkg after the purge"; fi
  snapshot "$work/after"
  if ! diff -u "$work/before" "$work/after" >"$work/leftovers"; then
    note "the root after installing and purging $package differs from the clean root:"
    grep '^[-+]\.' "$work/leftovers" | head -40
  fi
}

# The command line: its closure first, as apt would install it.
apt_in_root install -s "/tmp/packages/${cli_deb##*/}" >"$work/closure.log" 2>&1 || { cat "$work/closure.log"; exit 1; }
closure="$(sed -n 's/^Inst \([^ ]*\) .*/\1/p' "$work/closure.log")"
[ -n "$closure" ] || note "apt's simulation installed nothing"
gui_libraries='^(libqt6(gui|widgets|dbus|network|svg|xcbqpa|opengl)6|qt6-qpa-plugins|libx11-6|libxcb1|libgl1|libegl1|libwayland-.*|libfontconfig1|libfreetype6|libxkbcommon0)$'
if grep -E "$gui_libraries" <<<"$closure"; then
  note "installing unfogwinder-cli pulls the GUI libraries above"
fi
echo "unfogwinder-cli pulls $(wc -l <<<"$closure") packages"
if install_and_purge unfogwinder-cli "$cli_deb"; then
  printf 'fogwinder-example\n' >"$root/tmp/password"
  mkdir "$root/tmp/decrypted"
  for example in hello hello-old; do
    cp "$source_dir/examples/$example.fogwound" "$root/tmp/"
    result="$(as_user_in_root /usr/bin/unfogwinder-cli decrypt --password-file /tmp/password -o /tmp/decrypted \
      "/tmp/$example.fogwound")" || note "the installed unfogwinder-cli failed on $example.fogwound"
    grep -q "Hello from a .fogwound file" "$root$result/hello.txt" 2>/dev/null || note "$example: wrong result $result"
  done
  listed="$(as_user_in_root /usr/bin/unfogwinder-cli list --password-file /tmp/password /tmp/hello.fogwound)"
  [ "$listed" = "$(printf 'hello.txt\nnotes/\nnotes/about.txt\nnotes/list.txt')" ] || note "list: $listed"
  as_user_in_root /usr/bin/unfogwinder-cli --version | grep -q -F "$version" || note "unfogwinder-cli --version"
  [ -f "$root/usr/share/man/man1/unfogwinder-cli.1.gz" ] || note "no manual page for unfogwinder-cli"
  rm -rf "$root/tmp/decrypted" "$root"/tmp/*.fogwound "$root/tmp/password"
  purge_and_compare unfogwinder-cli
else
  note "unfogwinder-cli does not install into a clean root"
fi

# The tray application, with the tools whose triggers register its MIME type and desktop files.
if install_and_purge unfogwinder "$gui_deb" shared-mime-info desktop-file-utils; then
  as_user_in_root /usr/bin/unfogwinder --version | grep -q -F "$version" || note "unfogwinder --version"
  for program in /usr/bin/unfogwinder /usr/libexec/unfogwinder/unfogwinder-launch-at-login; do
    if in_root ldd "$program" | grep 'not found'; then note "$program: libraries above not installed"; fi
  done
  [ -f "$root/usr/share/mime/application/x-fogwound.xml" ] || note "the MIME type was not registered"
  grep -q 'org.unfogwinder.Unfogwinder.desktop' "$root/usr/share/applications/mimeinfo.cache" 2>/dev/null ||
    note "the desktop files were not registered for the MIME type"
  [ ! -e "$root/usr/bin/unfogwinder-cli" ] || note "installing unfogwinder brought unfogwinder-cli along"
  purge_and_compare unfogwinder shared-mime-info desktop-file-utils
else
  note "unfogwinder does not install into a clean root"
fi

[ "$fail" -eq 0 ] && echo "packages: OK"
exit "$fail"
