#!/usr/bin/env bash
# Checks a build configured with -DUFW_BUILD_GUI=OFF -DBUILD_TESTING=OFF: it looked
# for none of Qt Widgets, Gui, Network, DBus or GoogleTest, its unfogwinder-cli links
# none of them, carries none of the test-only hooks, works on the example, and
# installs without the desktop files.
# Argument: that build folder.
set -euo pipefail
build_dir=$1
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
fail=0
for package in Qt6Widgets Qt6Gui Qt6Network Qt6DBus Qt6Test GTest; do
  if grep -E -q "^${package}_DIR:PATH=/" "$build_dir/CMakeCache.txt"; then
    echo "the CLI-only build looked for $package"; fail=1
  fi
done
cli="$build_dir/cli/unfogwinder-cli"
if ldd "$cli" | grep -E 'libQt6(Widgets|Gui|Network|DBus|Test)|libgtest'; then
  echo "unfogwinder-cli links libraries of the GUI or of the tests"; fail=1
fi
if grep -a -q UFW_TEST_HOLD_READING "$cli"; then
  echo "unfogwinder-cli carries the test-only reading hold"; fail=1
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
printf 'fogwinder-example\n' >"$work/password"
listed="$("$cli" list --password-file "$work/password" "$source_dir/examples/hello.fogwound")"
[ "$listed" = "$(printf 'hello.txt\nnotes/\nnotes/about.txt\nnotes/list.txt')" ] || { echo "list: $listed"; fail=1; }
DESTDIR="$work/root" cmake --install "$build_dir" >/dev/null
installed="$(cd "$work/root" && find . -type f | sort)"
grep -q '/bin/unfogwinder-cli$' <<<"$installed" || { echo "unfogwinder-cli not installed"; fail=1; }
if grep -E '/bin/unfogwinder$|\.desktop$|/icons/|/metainfo/' <<<"$installed"; then
  echo "the CLI-only build installs files of the GUI"; fail=1
fi
[ $fail -eq 0 ] && echo "CLI-only build: OK"
exit $fail
