#!/usr/bin/env bash
# Runs the tray cases of the menubar tests on a private Xvfb display, without a
# session bus (so that only an XEmbed tray can appear).
set -euo pipefail
tests="$1"
drop_helper="${2:-}"
display=":$(( 200 + RANDOM % 500 ))"
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  if DISPLAY="$display" xdpyinfo >/dev/null 2>&1; then break; fi
  sleep 0.1
done
export DISPLAY="$display" QT_QPA_PLATFORM=xcb UFW_TEST_X11_TRAY=1
unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY
runtime="$(mktemp -d)"
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR="$runtime"
# Each case in its own process: Qt settles the tray kind once per process.
cases="withoutTrayTheStatusWindowAppearsAfterTheWait trayThatComesLateGetsTheIconAndItsRealPosition"
if command -v xdotool >/dev/null; then
  cases="$cases capsLockHintFollowsTheKeyboard"
fi
if [ -n "$drop_helper" ]; then
  export UFW_TEST_DROP_HELPER="$drop_helper"
  cases="$cases filesDroppedOnTheEmbeddedIconArriveUnlessBusy"
fi
for case in $cases; do
  "$tests" --gtest_filter="TrayOnX11.$case" 2>&1 | tee "$runtime/out"
  grep -q '\[  PASSED  \] 1 test' "$runtime/out"
  if grep -q SKIPPED "$runtime/out"; then echo "skipped: $case"; exit 1; fi
done
