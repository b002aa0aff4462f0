#!/usr/bin/env bash
# Compares two extracted trees and exits 1 on any difference (not run by CI).
#
#   bench/compare-trees.sh EXPECTED_FOLDER ACTUAL_FOLDER
#
# Compared below the two folders (the folders themselves are not): the list of
# names; each entry's type, permission bits and modification time (to the
# nanosecond); the size, the link count and which names share one inode of
# every non-folder; symbolic link targets; the contents of regular files
# (GNU diff, links not followed). A folder's size is left out: it depends on
# the order in which its entries were made.
set -euo pipefail

[ $# -eq 2 ] || { echo "usage: $0 EXPECTED_FOLDER ACTUAL_FOLDER" >&2; exit 2; }
expected=$1 actual=$2
for folder in "$expected" "$actual"; do
    [ -d "$folder" ] || { echo "compare-trees: $folder is not a folder" >&2; exit 2; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/compare-trees.XXXXXX")
trap 'rm -rf "$work"' EXIT

# One line per entry, sorted by name: NUL-free because the data sets' names are plain.
describe() {  # folder
    (cd "$1" && find . -mindepth 1 \
        \( -type d -printf '%P\t%y\t%m\t%T@\n' \) -o \
        \( -type l -printf '%P\t%y\t%T@\t%l\n' \) -o \
        -printf '%P\t%y\t%m\t%T@\t%s\t%n\n' | LC_ALL=C sort)
}
# The groups of names that share an inode, one group a line.
link_groups() {  # folder
    (cd "$1" && find . -mindepth 1 ! -type d -links +1 -printf '%i %P\n') |
        LC_ALL=C sort -k1,1n -k2 |
        awk '$1 != inode { if (group != "") print group; inode = $1; group = $2; next }
             { group = group " " $2 }
             END { if (group != "") print group }' | LC_ALL=C sort
}

status=0
describe "$expected" >"$work/expected.list"
describe "$actual" >"$work/actual.list"
if ! cmp -s "$work/expected.list" "$work/actual.list"; then
    echo "compare-trees: names, types, modes, times, sizes or links differ (< $expected, > $actual):" >&2
    diff "$work/expected.list" "$work/actual.list" | head -n 20 >&2 || true
    status=1
fi
link_groups "$expected" >"$work/expected.links"
link_groups "$actual" >"$work/actual.links"
if ! cmp -s "$work/expected.links" "$work/actual.links"; then
    echo "compare-trees: hard link groups differ (< $expected, > $actual):" >&2
    diff "$work/expected.links" "$work/actual.links" | head -n 20 >&2 || true
    status=1
fi
if ! diff -r -q --no-dereference "$expected" "$actual" >"$work/contents.diff" 2>&1; then
    echo "compare-trees: contents differ:" >&2
    head -n 20 "$work/contents.diff" >&2
    status=1
fi
[ $status -eq 0 ] && echo "compare-trees: $actual is identical to $expected ($(wc -l <"$work/expected.list") entries)"
exit $status
