#!/usr/bin/env bash
# Builds the Debian package, installs it on this machine with apt-get, decrypts
# and lists the example with the installed unfogwinder-cli, removes the package
# again and checks that nothing of it stayed. Changes the machine: root only,
# and the package is purged on every way out.
# Arguments: source dir, build dir, cpack.
set -euo pipefail
source_dir=$1 build_dir=$2 cpack=$3

if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: installing a package needs root"
  exit 77
fi
if dpkg-query -W -f='${Status}\n' unfogwinder 2>/dev/null | grep -q -v '^unknown ok not-installed$'; then
  echo "an unfogwinder package is on this machine already; not touching it"
  exit 1
fi

work="$(mktemp -d)"
installed_by_us=0
cleanup() {
  if [ "$installed_by_us" = 1 ] && dpkg-query -W unfogwinder >/dev/null 2>&1; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -q unfogwinder >/dev/null 2>&1 || dpkg --purge unfogwinder || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The package is staged and written in the scratch folder, not in the build tree.
(cd "$work" && "$cpack" --config "$build_dir/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1) || {
  cat "$work/cpack.log"; exit 1; }
debs=("$work"/out/unfogwinder_*.deb)
deb="${debs[0]}"
[ -f "$deb" ] || { echo "no package made"; ls "$work/out"; exit 1; }

fail=0
dpkg-deb -c "$deb" | awk '{ print $NF }' | sed 's|^\./|/|' >"$work/contents"
for f in /usr/bin/unfogwinder /usr/bin/unfogwinder-cli /usr/libexec/unfogwinder/unfogwinder-launch-at-login \
  /usr/share/applications/org.unfogwinder.Unfogwinder.desktop \
  /usr/share/mime/packages/org.unfogwinder.Unfogwinder.xml \
  /usr/share/metainfo/org.unfogwinder.Unfogwinder.metainfo.xml \
  /usr/share/icons/hicolor/scalable/apps/org.unfogwinder.Unfogwinder.svg \
  /usr/share/icons/hicolor/scalable/mimetypes/application-x-fogwound.svg \
  /usr/share/man/man1/unfogwinder.1.gz /usr/share/man/man1/unfogwinder-cli.1.gz \
  /usr/share/bash-completion/completions/unfogwinder-cli \
  /usr/share/zsh/vendor-completions/_unfogwinder-cli \
  /usr/share/fish/vendor_completions.d/unfogwinder-cli.fish; do
  grep -q -x -F "$f" "$work/contents" || { echo "not in the package: $f"; fail=1; }
done
# Caches belong to the machine, not to the package.
if grep -E -q '/mime/(mime\.cache|application/)|icon-theme\.cache|mimeinfo\.cache' "$work/contents"; then
  echo "the package holds generated caches:"; grep -E '/mime/(mime\.cache|application/)|icon-theme\.cache|mimeinfo\.cache' "$work/contents"
  fail=1
fi
depends="$(dpkg-deb -f "$deb" Depends)"
for library in libarchive13 libssl3 libqt6widgets6; do
  grep -q "$library" <<<"$depends" || { echo "Depends lacks $library: $depends"; fail=1; }
done

installed_by_us=1
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$deb" >"$work/apt.log" 2>&1 || {
  cat "$work/apt.log"; exit 1; }

# The installed program on the example; the password from a file, never an argument.
printf 'fogwinder-example\n' >"$work/password"
cp "$source_dir/examples/hello.fogwound" "$work/"
mkdir "$work/out-folder"
/usr/bin/unfogwinder-cli --version
result="$(/usr/bin/unfogwinder-cli decrypt --password-file "$work/password" -o "$work/out-folder" "$work/hello.fogwound")"
[ "$result" = "$work/out-folder/hello" ] || { echo "unexpected result: $result"; fail=1; }
grep -q "Hello from a .fogwound file" "$work/out-folder/hello/hello.txt" || { echo "wrong content"; fail=1; }
listed="$(/usr/bin/unfogwinder-cli list --password-stdin "$work/hello.fogwound" <"$work/password")"
[ "$listed" = "$(printf 'hello.txt\nnotes/\nnotes/about.txt\nnotes/list.txt')" ] || { echo "list: $listed"; fail=1; }
# postinst made the MIME type known.
[ -f /usr/share/mime/application/x-fogwound.xml ] || { echo "MIME database not updated"; fail=1; }
MANPATH=/usr/share/man man -w unfogwinder-cli >/dev/null || { echo "man does not find unfogwinder-cli(1)"; fail=1; }

DEBIAN_FRONTEND=noninteractive apt-get purge -y -q unfogwinder >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; exit 1; }
installed_by_us=0
if dpkg-query -W unfogwinder >/dev/null 2>&1; then
  echo "still known to dpkg after the purge"; fail=1
fi
while IFS= read -r f; do
  if [ -n "$f" ] && [ ! -d "$f" ] && { [ -e "$f" ] || [ -L "$f" ]; }; then
    echo "left behind: $f"; fail=1
  fi
done <"$work/contents"
for folder in /usr/libexec/unfogwinder; do
  [ ! -e "$folder" ] || { echo "left behind: $folder"; fail=1; }
done
[ ! -e /usr/share/mime/application/x-fogwound.xml ] || { echo "MIME database still has the type"; fail=1; }
exit $fail
