#!/bin/bash
# Installs the login launcher into a temporary prefix with a stand-in main
# program that records its starts, and checks each way the launcher can go:
# the application runs (nothing started, nothing logged), it does not (the main
# executable is started), the executable cannot be started (the desktop entry
# is launched), and neither can be started (the failure line).
# Usage: launcher-install-test.sh BUILD_DIR SINGLE_INSTANCE_PEER
set -u

build_dir=$1
peer=$2
failures=0

work=$(mktemp -d)
work=$(cd "$work" && pwd -P)
peer_pid=
cleanup() {
    if [ -n "$peer_pid" ]; then kill "$peer_pid" 2>/dev/null; wait "$peer_pid" 2>/dev/null; fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

prefix="$work/prefix with space"
record="$work/record"
export XDG_RUNTIME_DIR="$work/run"
export XDG_DATA_HOME="$work/data"
export XDG_DATA_DIRS="$work/no-system-data"
export XDG_CONFIG_HOME="$work/config"
export XDG_CACHE_HOME="$work/cache"
export HOME="$work/home"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"
export GIO_USE_VFS=local
export RECORD="$record"
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME" "$XDG_DATA_DIRS" "$HOME"
chmod 0700 "$XDG_RUNTIME_DIR"

if ! cmake --install "$build_dir" --prefix "$prefix" --component launcher >"$work/install.log" 2>&1; then
    cat "$work/install.log" >&2
    fail "cmake --install of the launcher component failed"
    exit 1
fi
launcher="$prefix/libexec/unfogwinder/unfogwinder-launch-at-login"
[ -x "$launcher" ] || { fail "launcher not installed at $launcher"; exit 1; }

mkdir -p "$prefix/bin"
cat >"$prefix/bin/unfogwinder" <<'STANDIN'
#!/bin/sh
echo "main executable $*" >>"$RECORD"
STANDIN
chmod 0755 "$prefix/bin/unfogwinder"

# Waits up to a minute for the record to hold a line with the text.
wait_for_record() {
    for _ in $(seq 600); do
        grep -qF -- "$1" "$record" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

run_launcher() {
    rm -f "$record" "$work/stderr"
    "$launcher" 2>"$work/stderr"
    status=$?
    [ "$status" -eq 0 ] || fail "$1: launcher exited with $status"
}

line_count() {
    grep -cF -- "$1" "$work/stderr"
}

# 1. The application runs: nothing is started and nothing is written.
"$peer" serve >"$work/peer.out" 2>&1 &
peer_pid=$!
for _ in $(seq 600); do  # up to a minute
    grep -q listening "$work/peer.out" && break
    sleep 0.1
done
grep -q '^listening' "$work/peer.out" || fail "running: the stand-in instance did not start listening"
run_launcher running
[ -s "$work/stderr" ] && fail "running: the launcher wrote: $(cat "$work/stderr")"
sleep 1  # an observation window for a start that must not come (a slow machine can only hide it)
[ -e "$record" ] && fail "running: a second copy was started: $(cat "$record")"
kill "$peer_pid"; wait "$peer_pid" 2>/dev/null; peer_pid=

# 2. The application does not run: its executable is started, one line.
run_launcher "not running"
wait_for_record "main executable" || fail "not running: the main executable was not started"
[ "$(line_count "Launched executable within main app succcessfully: $prefix/bin/unfogwinder")" -eq 1 ] \
    || fail "not running: expected the start line, got: $(cat "$work/stderr")"
[ "$(wc -l <"$work/stderr")" -eq 1 ] || fail "not running: expected one line, got: $(cat "$work/stderr")"

# 3. The executable cannot be started: the installed desktop entry is launched.
chmod 0644 "$prefix/bin/unfogwinder"
mkdir -p "$XDG_DATA_HOME/applications"
entry="$XDG_DATA_HOME/applications/org.unfogwinder.Unfogwinder.desktop"
cat >"$work/desktop-standin" <<'STANDIN'
#!/bin/sh
echo "desktop entry $*" >>"$RECORD"
STANDIN
chmod 0755 "$work/desktop-standin"
cat >"$entry" <<ENTRY
[Desktop Entry]
Type=Application
Name=Unfogwinder
Exec=$work/desktop-standin %F
ENTRY
run_launcher "desktop entry"
wait_for_record "desktop entry" || fail "desktop entry: the desktop entry was not launched"
[ "$(line_count "Launched main app succcessfully: $entry")" -eq 1 ] \
    || fail "desktop entry: expected the second start line, got: $(cat "$work/stderr")"
[ "$(line_count "Launched executable within main app")" -eq 0 ] \
    || fail "desktop entry: the executable start was reported although it cannot start"
grep -qF "main executable" "$record" 2>/dev/null && fail "desktop entry: the non-executable program ran"

# 4. Neither can be started: the failure line, and the launcher still quits.
rm -f "$entry"
run_launcher "nothing startable"
[ "$(line_count "Failed to launch app: org.unfogwinder.Unfogwinder.desktop")" -eq 1 ] \
    || fail "nothing startable: expected the failure line, got: $(cat "$work/stderr")"
sleep 1  # an observation window for a start that must not come (a slow machine can only hide it)
[ -e "$record" ] && fail "nothing startable: something was started: $(cat "$record")"

# The version is the project's.
"$launcher" --version | grep -qE '^unfogwinder-launch-at-login [0-9]+\.[0-9]+' || fail "--version"

[ "$failures" -eq 0 ] && echo "all launcher cases passed"
exit $((failures > 0))
