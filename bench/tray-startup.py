#!/usr/bin/env python3
"""Start-up and idle benchmark of the tray application (not run by CI).

Under a private Xvfb with a system tray (trayer) and a private session bus, in
temporary HOME and XDG folders, starts the built `unfogwinder` RUNS times and
measures for each start:

  * the time from fork() to the tray icon being shown, seen from the X server by
    a small probe (bench/tray-startup.c, compiled on the fly): "embedded" when the
    application's window (_NET_WM_PID) has been reparented into the tray and is
    viewable, "painted" when its pixels are no longer a single colour;
  * the resident set size IDLE_WAIT seconds later (VmRSS, /proc/PID/status);
  * over the next IDLE_SECONDS, and again over IDLE_SECONDS once the status menu
    has been opened by a click on the icon and closed with Escape (--no-menu
    skips that), and over IDLE_SECONDS from LATE_START seconds after the start
    (--late-start 0 skips that): CPU time (utime+stime, /proc/PID/stat, and the
    nanosecond run time of all threads, /proc/PID/task/*/schedstat), the context
    switches of all threads (each one a wakeup of a sleeping thread, or a
    preemption), and with --perf the sched:sched_switch events and system calls
    counted by `perf stat -p`.

One unmeasured start comes first: in the fresh HOME it is the first launch, which
also opens the first-launch popup; its icon time is printed separately. The
measured starts are ordinary later launches.

The application runs without its test hooks (UNFOGWINDER_TEST_STATE_FILE writes
a state file from a 50 ms timer, UNFOGWINDER_TEST_STALL_LOG runs a 10 ms
heartbeat): both would be idle work of the test harness, not of the application.

  bench/tray-startup.py [-b BUILD_DIR] [-r RUNS] [--idle-wait S] [--idle-seconds S] [--no-menu]
                        [--late-start S] [--perf] [-o FILE]

Tools: Xvfb, trayer, dbus-daemon, cc and the xcb headers (libxcb1-dev), all in
scripts/install-deps; --perf needs `perf` (Debian package linux-perf, not a CI
dependency) and permission to trace the process (root, or kernel.perf_event_paranoid <= 1).
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def log(message):
    print(f"tray-startup: {message}", file=sys.stderr, flush=True)


class Session:
    """A private X server with a tray, a session bus and temporary home folders."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="ufw-tray-bench-")
        self.processes = []
        self.bus_pid = None
        self.app_log = os.path.join(self.root, "unfogwinder.log")
        self.env = dict(os.environ)
        for name in ("home", "config", "data", "cache", "state", "runtime"):
            os.makedirs(os.path.join(self.root, name), exist_ok=True)
        os.chmod(os.path.join(self.root, "runtime"), 0o700)
        self.env.update({
            "HOME": os.path.join(self.root, "home"),
            "XDG_CONFIG_HOME": os.path.join(self.root, "config"),
            "XDG_DATA_HOME": os.path.join(self.root, "data"),
            "XDG_CACHE_HOME": os.path.join(self.root, "cache"),
            "XDG_STATE_HOME": os.path.join(self.root, "state"),
            "XDG_RUNTIME_DIR": os.path.join(self.root, "runtime"),
            "QT_QPA_PLATFORM": "xcb",
        })
        for name in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "QT_QPA_PLATFORMTHEME", "SESSION_MANAGER",
                     "UNFOGWINDER_TEST_STATE_FILE", "UNFOGWINDER_TEST_STALL_LOG", "UNFOGWINDER_STATUS_ITEM",
                     "UNFOGWINDER_TRAY_WAIT_MS", "XAUTHORITY"):
            self.env.pop(name, None)

    def start(self):
        read_end, write_end = os.pipe()
        self.processes.append(subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        os.close(write_end)
        number = b""
        deadline = time.time() + 20
        while not number.endswith(b"\n") and time.time() < deadline:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if not number.strip():
            raise SystemExit("tray-startup: Xvfb did not start")
        self.env["DISPLAY"] = ":" + number.decode().strip()

        output = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
                                env=self.env, capture_output=True, text=True, check=True).stdout.split()
        self.env["DBUS_SESSION_BUS_ADDRESS"] = output[0]
        self.bus_pid = int(output[1])

        self.processes.append(subprocess.Popen(
            ["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "160",
             "--heighttype", "pixel", "--height", "28", "--SetDockType", "true", "--transparent", "false",
             "--tint", "0x303030"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        deadline = time.time() + 10
        while subprocess.run(["xdotool", "search", "--class", "trayer"], env=self.env,
                             capture_output=True).returncode != 0:
            if time.time() > deadline:
                raise SystemExit("tray-startup: trayer did not come up")
            time.sleep(0.1)
        time.sleep(0.5)  # let the tray settle before the first start

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
        if self.bus_pid:
            try:
                os.kill(self.bus_pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        shutil.rmtree(self.root, ignore_errors=True)


# ---- reading /proc ----

def status_field(pid, name):
    with open(f"/proc/{pid}/status") as file:
        for line in file:
            if line.startswith(name + ":"):
                return int(line.split()[1])
    return None


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as file:
        fields = file.read().rsplit(")", 1)[1].split()
    # utime and stime are fields 14 and 15 of stat; fields[0] here is field 3.
    return int(fields[11]) + int(fields[12])


def threads(pid):
    """{tid: (name, run time ns, context switches)} for every thread of pid."""
    result = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        base = f"/proc/{pid}/task/{tid}"
        try:
            with open(base + "/comm") as file:
                name = file.read().strip()
            with open(base + "/schedstat") as file:
                runtime = int(file.read().split()[0])
            switches = 0
            with open(base + "/status") as file:
                for line in file:
                    if line.startswith(("voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:")):
                        switches += int(line.split()[1])
        except FileNotFoundError:
            continue
        result[int(tid)] = (name, runtime, switches)
    return result


def perf_counts(pid, seconds):
    """sched:sched_switch and syscall counts of pid over `seconds`, or None without perf."""
    perf = shutil.which("perf")
    if perf is None:
        return None
    result = subprocess.run([perf, "stat", "-x", ",", "-e", "sched:sched_switch,raw_syscalls:sys_enter",
                             "-p", str(pid), "--", "sleep", str(seconds)], capture_output=True, text=True)
    counts = {}
    for line in result.stderr.splitlines():
        fields = line.split(",")
        if len(fields) >= 3 and fields[0].strip().isdigit():
            counts[fields[2]] = int(fields[0])
        elif len(fields) >= 3 and fields[0] == "<not counted>":
            # A task counter is enabled only while the task runs: never ran, nothing to count.
            counts[fields[2]] = 0
    if "sched:sched_switch" not in counts:
        log(f"perf stat gave no counts: {result.stderr.strip().splitlines()[-1:]}")
        return None
    return counts


def idle_period(pid, args):
    """CPU time and wakeups of pid over args.idle_seconds."""
    ticks_before = cpu_ticks(pid)
    threads_before = threads(pid)
    period = {}
    if args.perf:
        period["perf"] = perf_counts(pid, args.idle_seconds)
    else:
        time.sleep(args.idle_seconds)
    ticks_after = cpu_ticks(pid)
    threads_after = threads(pid)
    period["cpu_ms"] = (ticks_after - ticks_before) * 1000.0 / CLOCK_TICKS
    period["runtime_ms"] = (sum(t[1] for t in threads_after.values())
                            - sum(t[1] for tid, t in threads_before.items() if tid in threads_after)) / 1e6
    woke = {}
    for tid, (name, _, switches) in threads_after.items():
        before = threads_before.get(tid, (name, 0, 0))[2]
        if switches != before:
            woke[f"{name}[{tid}]"] = switches - before
    period["switches"] = sum(woke.values())
    period["woke"] = woke
    return period


def visible_windows(session, pid):
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=session.env,
                            capture_output=True, text=True)
    return set(result.stdout.split())


def open_and_close_menu(session, pid, icon):
    """A click on the icon opens the status menu (a new window of pid); Escape closes it."""
    before = visible_windows(session, pid)
    subprocess.run(["xdotool", "mousemove", "--window", str(icon), "8", "8", "click", "1"], env=session.env,
                   check=True)
    deadline = time.time() + 5
    while visible_windows(session, pid) == before:
        if time.time() > deadline:
            raise SystemExit("tray-startup: the status menu did not open on a click")
        time.sleep(0.05)
    time.sleep(0.5)
    subprocess.run(["xdotool", "key", "Escape"], env=session.env, check=True)
    deadline = time.time() + 5
    while visible_windows(session, pid) != before:
        if time.time() > deadline:
            raise SystemExit("tray-startup: the status menu did not close on Escape")
        time.sleep(0.05)
    # Park the pointer away from the icon, so no hover is pending.
    subprocess.run(["xdotool", "mousemove", "600", "500"], env=session.env, check=True)


# ---- one start ----

def one_start(session, probe, app, args, measure_idle):
    started = time.monotonic()
    with open(session.app_log, "a") as app_log:
        process = subprocess.Popen([probe, str(args.timeout * 1000), app], env=session.env, stdout=subprocess.PIPE,
                                   stderr=app_log, text=True)
    line = process.stdout.readline().strip()
    fields = dict(item.split("=", 1) for item in line.split() if "=" in item)
    if "pid" not in fields:
        process.wait()
        with open(session.app_log) as file:
            sys.stderr.write(file.read()[-4000:])
        raise SystemExit(f"tray-startup: the icon was not shown ({line or 'no output'})")
    pid = int(fields["pid"])
    sample = {"embedded_ms": float(fields["embedded_ms"]), "painted_ms": float(fields["painted_ms"]),
              "class": fields.get("class", "-")}
    try:
        if measure_idle:
            time.sleep(args.idle_wait)
            sample["rss_kib"] = status_field(pid, "VmRSS")
            sample["threads"] = status_field(pid, "Threads")
            sample["idle"] = idle_period(pid, args)
            sample["rss_after_kib"] = status_field(pid, "VmRSS")
            if args.menu:
                open_and_close_menu(session, pid, int(fields["window"], 16))
                time.sleep(args.idle_wait)
                sample["menu_idle"] = idle_period(pid, args)
                sample["rss_menu_kib"] = status_field(pid, "VmRSS")
            if args.late_start > 0:
                time.sleep(max(0.0, started + args.late_start - time.monotonic()))
                sample["late_idle"] = idle_period(pid, args)
                sample["rss_late_kib"] = status_field(pid, "VmRSS")
    finally:
        os.kill(pid, signal.SIGTERM)
        tail = process.communicate(timeout=30)[0].strip()
        sample["exit"] = tail
    return sample


def describe(values, unit, digits=0):
    unit = f" {unit}" if unit else ""
    return (f"median {statistics.median(values):.{digits}f}{unit}, min {min(values):.{digits}f}, "
            f"max {max(values):.{digits}f}")


def main():
    parser = argparse.ArgumentParser(description="Start-up and idle benchmark of the tray application.")
    parser.add_argument("-b", "--build-dir", default=os.path.join(REPO, "build"))
    parser.add_argument("-r", "--runs", type=int, default=10)
    parser.add_argument("--idle-wait", type=float, default=5.0, help="seconds after the icon before RSS is read")
    parser.add_argument("--idle-seconds", type=float, default=10.0, help="length of the idle CPU measurement")
    parser.add_argument("--timeout", type=float, default=20.0, help="seconds to wait for the icon")
    parser.add_argument("--perf", action="store_true", help="also count switches and system calls with perf")
    parser.add_argument("--no-menu", dest="menu", action="store_false",
                        help="skip the second idle period, after opening and closing the status menu")
    parser.add_argument("--late-start", type=float, default=40.0,
                        help="seconds after the start of a last idle period, once the toolkit's own one-off "
                             "timers (the pixmap cache's 30 s flush) are over; 0 skips it")
    parser.add_argument("-o", "--output", help="also write the summary to this file")
    args = parser.parse_args()

    app = os.path.join(os.path.abspath(args.build_dir), "tray", "unfogwinder")
    if not os.access(app, os.X_OK):
        raise SystemExit(f"tray-startup: no {app}; build the unfogwinder target first")
    for tool in ("Xvfb", "trayer", "dbus-daemon", "xdotool", "cc", "pkg-config"):
        if shutil.which(tool) is None:
            raise SystemExit(f"tray-startup: missing {tool}")

    session = Session()
    try:
        probe = os.path.join(session.root, "tray-startup-probe")
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "xcb"], capture_output=True, text=True,
                               check=True).stdout.split()
        subprocess.run(["cc", "-O2", "-std=c11", "-Wall", "-o", probe, os.path.join(REPO, "bench", "tray-startup.c"),
                        *flags], check=True)
        session.start()

        first = one_start(session, probe, app, args, measure_idle=False)
        log(f"first launch (fresh HOME, first-launch popup): icon painted after {first['painted_ms']:.1f} ms")
        samples = []
        for run in range(1, args.runs + 1):
            sample = one_start(session, probe, app, args, measure_idle=True)
            samples.append(sample)
            text = (f"run {run}: embedded {sample['embedded_ms']:.1f} ms, painted {sample['painted_ms']:.1f} ms, "
                    f"RSS {sample['rss_kib'] / 1024:.1f} MiB, threads {sample['threads']}")
            for key, label in (("idle", "idle"), ("menu_idle", "idle after the menu"), ("late_idle", "late idle")):
                if key in sample:
                    period = sample[key]
                    text += (f"; {label}: {period['cpu_ms']:.0f} ms utime+stime, {period['runtime_ms']:.3f} ms run "
                             f"time, switches {period['woke'] or 0}")
                    if period.get("perf"):
                        text += f", perf {period['perf']}"
            log(text + f"; {sample['exit']}")
    finally:
        session.stop()

    with open("/proc/loadavg") as file:
        loads = file.read().split()[:3]
    seconds = f"{args.idle_seconds:g} s"
    lines = [
        f"unfogwinder: {app}",
        f"machine: {os.cpu_count()} cores, load average {' '.join(loads)} at the end",
        f"starts measured: {args.runs}, after one unmeasured first launch "
        f"({first['painted_ms']:.1f} ms to the painted icon, first-launch popup included)",
        f"start to icon embedded in the tray: {describe([s['embedded_ms'] for s in samples], 'ms', 1)}",
        f"start to icon painted:              {describe([s['painted_ms'] for s in samples], 'ms', 1)}",
        f"VmRSS {args.idle_wait:g} s after the icon: {describe([s['rss_kib'] / 1024 for s in samples], 'MiB', 1)}",
        f"VmRSS {args.idle_wait + args.idle_seconds:g} s after the icon: "
        f"{describe([s['rss_after_kib'] / 1024 for s in samples], 'MiB', 1)}",
        f"threads: {describe([s['threads'] for s in samples], '')}",
    ]
    phases = [("idle", f"idle from {args.idle_wait:g} s after the icon")]
    if args.menu:
        phases.append(("menu_idle", "idle after opening and closing the menu"))
    if args.late_start > 0:
        phases.append(("late_idle", f"idle from {args.late_start:g} s after the start"))
    for key, label in phases:
        periods = [s[key] for s in samples]
        lines += [
            f"{label}, {seconds}: utime+stime {describe([p['cpu_ms'] for p in periods], 'ms')}",
            f"{label}, {seconds}: thread run time {describe([p['runtime_ms'] for p in periods], 'ms', 3)}",
            f"{label}, {seconds}: context switches {describe([p['switches'] for p in periods], '')}",
        ]
        perfs = [p["perf"] for p in periods if p.get("perf")]
        for event in ("sched:sched_switch", "raw_syscalls:sys_enter") if perfs else ():
            lines.append(f"{label}, {seconds}: perf {event} {describe([p.get(event, 0) for p in perfs], '')}")
    if args.menu:
        lines.append(f"VmRSS after the menu: {describe([s['rss_menu_kib'] / 1024 for s in samples], 'MiB', 1)}")
    if args.late_start > 0:
        lines.append(f"VmRSS {args.late_start + args.idle_seconds:g} s after the start: "
                     f"{describe([s['rss_late_kib'] / 1024 for s in samples], 'MiB', 1)}")
    summary = "\n".join(lines) + "\n"
    print(summary, end="")
    if args.output:
        with open(args.output, "w") as file:
            file.write(summary)


if __name__ == "__main__":
    main()
