#!/usr/bin/env bash
# The desktop files and the shared-mime-info package as a desktop sees them,
# through GIO, in a private XDG data folder where update-mime-database and
# update-desktop-database ran (as the packages' triggers run them):
#  - both file generations are recognised by content, "*.fogwound" by name;
#  - the name is matched case-sensitively, as the application opens only
#    ".fogwound": an upper-case name alone types nothing;
#  - the application is the default for the type, "Decrypt Here" is offered
#    beside it, hidden from menus, and starts "unfogwinder --here FILE";
#  - the English texts have German translations.
set -euo pipefail
source_dir="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail=0
note() { echo "$*"; fail=1; }

main="$source_dir/resources/org.unfogwinder.Unfogwinder.desktop"
here="$source_dir/resources/org.unfogwinder.UnfogwinderDecryptHere.desktop"
for desktop in "$main" "$here"; do
  grep -qx 'MimeType=application/x-fogwound;' "$desktop" || note "$desktop: MimeType"
  grep -qx 'Icon=org.unfogwinder.Unfogwinder' "$desktop" || note "$desktop: Icon"
  grep -qx 'Type=Application' "$desktop" || note "$desktop: Type"
  grep -qx 'TryExec=unfogwinder' "$desktop" || note "$desktop: TryExec"
  desktop-file-validate "$desktop" || note "$desktop: desktop-file-validate"
done
grep -qx 'Exec=unfogwinder %F' "$main" || note "main: Exec"
grep -qx 'Exec=unfogwinder --here %F' "$here" || note "Decrypt Here: Exec"
grep -qx 'Name=Decrypt Here' "$here" || note "Decrypt Here: Name"
grep -qx 'NoDisplay=true' "$here" || note "Decrypt Here: NoDisplay"
if grep -qx 'NoDisplay=true' "$main"; then note "the application is hidden from menus"; fi
# German beside every English text a user reads.
for desktop in "$main" "$here"; do
  for key in Name GenericName Comment Keywords; do
    if grep -q "^$key=" "$desktop" && ! grep -q "^$key\[de\]=" "$desktop"; then
      if [ "$key" != Name ] || [ "$desktop" = "$here" ]; then note "${desktop##*/}: no $key[de]"; fi
    fi
  done
done

metainfo="$source_dir/resources/org.unfogwinder.Unfogwinder.metainfo.xml.in"
grep -q '<summary xml:lang="de">' "$metainfo" || note "the metainfo has no German summary"
[ "$(grep -c '<p xml:lang="de">' "$metainfo")" -eq "$(grep -c '<p>' "$metainfo")" ] ||
  note "not every paragraph of the metainfo's description has a German one"

share="$work/share"
mkdir -p "$share/mime/packages" "$share/applications" "$work/bin" "$work/home"
cp "$source_dir/resources/org.unfogwinder.Unfogwinder.xml" "$share/mime/packages/"
cp "$main" "$here" "$share/applications/"
update-mime-database "$share/mime" 2>/dev/null
update-desktop-database "$share/applications"
# TryExec: the desktop shows the entries only when the program is there. This one
# records how it was started.
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >"%s/started.part" && mv "%s/started.part" "%s/started"\n' \
  "$work" "$work" "$work" >"$work/bin/unfogwinder"
chmod 755 "$work/bin/unfogwinder"
grep -q '<comment xml:lang="de">' "$share/mime/application/x-fogwound.xml" || note "the MIME type has no German comment"

desktop_env() {
  env -u XDG_CONFIG_DIRS PATH="$work/bin:$PATH" XDG_DATA_DIRS="$share:/usr/share" XDG_DATA_HOME="$work/home" \
    XDG_CONFIG_HOME="$work/home" XDG_CONFIG_DIRS="$work/none" "$@"
}
type_of() {
  desktop_env gio info -a standard::content-type "$1" | sed -n 's/^ *standard::content-type: //p'
}

# Current generation: the bit-complemented tag, then salt and data.
printf '\271\220\230\210\226\221\233\232\215\317\317\317\317\317\317\316' >"$work/current"
head -c 48 /dev/urandom >>"$work/current"
# Old generation: Base64 text of a salted stream.
printf 'U2FsdGVkX1+0123456789abcdefghijklmnop\n' >"$work/old"
# By name only, in lower and in upper case.
printf 'not really' >"$work/named.fogwound"
printf 'not really' >"$work/NAMED.FOGWOUND"
# A real file with an upper-case name: its content still says what it is.
cp "$source_dir/examples/hello.fogwound" "$work/HELLO.FOGWOUND"
# Neither.
printf 'plain words\n' >"$work/other"

for f in current old named.fogwound; do
  t="$(type_of "$work/$f")"
  [ "$t" = "application/x-fogwound" ] || note "$f: $t"
done
for f in other NAMED.FOGWOUND; do
  t="$(type_of "$work/$f")"
  [ "$t" != "application/x-fogwound" ] || note "$f: typed $t"
  # What the desktop offers for it: not this application.
  if desktop_env gio mime "$t" | grep -q 'org\.unfogwinder\.'; then note "$f ($t) is offered to Unfogwinder"; fi
done
# The glob does not match HELLO.FOGWOUND; the magic of its content does. So the
# desktop offers the application for it, which ignores a name that does not end
# in ".fogwound" (as a drop of another kind of file) -- what a file manager
# shows for it is its content's type.
t="$(type_of "$work/HELLO.FOGWOUND")"
[ "$t" = "application/x-fogwound" ] || note "HELLO.FOGWOUND (real content): $t"

# The application is the default; Decrypt Here is registered beside it.
offered="$(desktop_env gio mime application/x-fogwound)"
grep -q '^Default application for .*: org\.unfogwinder\.Unfogwinder\.desktop$' <<<"$offered" ||
  note "the default for application/x-fogwound is not the application: $offered"
grep -q '^	org\.unfogwinder\.UnfogwinderDecryptHere\.desktop$' <<<"$offered" ||
  note "Decrypt Here is not offered: $offered"

# Decrypt Here, started as a file manager starts it.
desktop_env gio launch "$share/applications/org.unfogwinder.UnfogwinderDecryptHere.desktop" "$work/named.fogwound"
for _ in $(seq 1 1200); do  # up to a minute
  [ -f "$work/started" ] && break
  sleep 0.05
done
started="$(cat "$work/started" 2>/dev/null || true)"
[ "$started" = "$(printf -- '--here\n%s' "$work/named.fogwound")" ] || note "Decrypt Here started: $started"
exit "$fail"
