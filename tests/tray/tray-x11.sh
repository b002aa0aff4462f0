#!/usr/bin/env bash
# Runs the tray cases of the tray tests on a private Xvfb display, without a
# session bus (so that only an XEmbed tray can appear).
set -euo pipefail
tests="$1"
drop_helper="${2:-}"
runtime="$(mktemp -d)"
xvfb=""
cleanup() {
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; fi
  rm -rf "$runtime"
}
trap cleanup EXIT

# Xvfb picks a free display itself and writes its number once it is ready.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$runtime/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 600); do  # up to a minute
  if [ -s "$runtime/display" ]; then break; fi
  sleep 0.1
done
display=":$(head -n1 "$runtime/display")"
if [ "$display" = ":" ]; then echo "Xvfb did not start"; exit 1; fi

export DISPLAY="$display" QT_QPA_PLATFORM=xcb UFW_TEST_X11_TRAY=1 XDG_RUNTIME_DIR="$runtime"
unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY

cases="withoutTrayTheStatusWindowAppearsAtOnce trayThatComesLateGetsTheIconAndItsRealPosition"
if command -v xdotool >/dev/null; then
  cases="$cases capsLockHintFollowsTheKeyboard"
  if [ -n "$drop_helper" ]; then
    export UFW_TEST_DROP_HELPER="$drop_helper"
    cases="$cases filesDroppedOnTheEmbeddedIconArriveUnlessBusy"
  fi
fi
# Each case in its own process: Qt settles the tray kind once per process.
for case in $cases; do
  "$tests" --gtest_filter="TrayOnX11.$case" 2>&1 | tee "$runtime/out"
  grep -q '\[  PASSED  \] 1 test' "$runtime/out"
  if grep -q SKIPPED "$runtime/out"; then echo "skipped: $case"; exit 1; fi
done
