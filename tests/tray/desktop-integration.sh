#!/usr/bin/env bash
# Checks the desktop file and the shared-mime-info package: both file generations
# are recognised by content, and *.fogwound by name, through GIO's own sniffing.
set -euo pipefail
source_dir="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

desktop="$source_dir/resources/org.unfogwinder.Unfogwinder.desktop"
grep -qx 'Exec=unfogwinder %F' "$desktop"
grep -qx 'MimeType=application/x-fogwound;' "$desktop"
grep -qx 'Icon=org.unfogwinder.Unfogwinder' "$desktop"
grep -qx 'Type=Application' "$desktop"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop"
fi

mkdir -p "$work/share/mime/packages"
cp "$source_dir/resources/org.unfogwinder.Unfogwinder.xml" "$work/share/mime/packages/"
update-mime-database "$work/share/mime" 2>/dev/null

# Current generation: the bit-complemented tag, then salt and data.
printf '\271\220\230\210\226\221\233\232\215\317\317\317\317\317\317\316' > "$work/current"
head -c 48 /dev/urandom >> "$work/current"
# Old generation: Base64 text of a salted stream.
printf 'U2FsdGVkX1+0123456789abcdefghijklmnop\n' > "$work/old"
# By name only.
printf 'not really' > "$work/named.fogwound"
# Neither.
printf 'plain words\n' > "$work/other"

type_of() {
  XDG_DATA_DIRS="$work/share:/usr/share" XDG_DATA_HOME="$work/none" \
    gio info -a standard::content-type "$1" | sed -n 's/^ *standard::content-type: //p'
}
fail=0
for f in current old named.fogwound; do
  t="$(type_of "$work/$f")"
  if [ "$t" != "application/x-fogwound" ]; then echo "$f: $t"; fail=1; fi
done
t="$(type_of "$work/other")"
if [ "$t" = "application/x-fogwound" ]; then echo "other: $t"; fail=1; fi
exit "$fail"
