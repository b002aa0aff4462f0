#!/usr/bin/env python3
"""The tray application on Wayland: weston 10 with its headless back end, the Qt
Wayland plugin, a private session bus and no tray. Wayland gives no tool that
types or clicks for a headless compositor, so the application is driven through
its command line (second starts that hand files over, --menu) and read through its
introspection file and its standard error; the compositor makes no screenshots
without its debug protocol, so this case keeps none.

  tray_wayland_e2e.py --app PATH --examples DIR --artifacts DIR

Checks: the status window stands in for the tray; the password popup opens for a
file handed over; no "does not support setting window opacity" lines (the Wayland
plugin cannot change a window's opacity, so nothing asks it to); `--menu` opens
the status menu.
"""

import argparse
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tray_e2e import Failure, Session, expect, log, run_session, tools_missing  # noqa: E402

OPACITY_WARNING = "does not support setting window opacity"


class WaylandSession(Session):
    def start_x(self):
        """Starts weston instead of an X server (the name is the session's hook)."""
        socket = "wayland-ufw-e2e"
        self.weston_log = open(os.path.join(self.root, "weston.log"), "w")
        # The pixman renderer and the debug protocol: weston-screenshooter can then
        # take pictures of the headless output.
        self.spawn(["weston", "--backend=headless-backend.so", f"--socket={socket}", "--idle-time=0",
                    "--width=1280", "--height=800", "--use-pixman", "--debug"], stdout=self.weston_log,
                   stderr=subprocess.STDOUT)
        path = os.path.join(self.env["XDG_RUNTIME_DIR"], socket)
        deadline = time.time() + 30
        while not os.path.exists(path) and time.time() < deadline:
            time.sleep(0.05)
        if not os.path.exists(path):
            raise Failure("weston did not start")
        self.env.pop("DISPLAY", None)
        self.env["WAYLAND_DISPLAY"] = socket
        self.env["QT_QPA_PLATFORM"] = "wayland"
        log(f"weston on {socket}")

    def screenshot(self, name):
        shots = os.path.join(self.root, "shots")
        os.makedirs(shots, exist_ok=True)
        before = set(os.listdir(shots))
        subprocess.run(["weston-screenshooter"], env=self.env, cwd=shots, capture_output=True, timeout=30)
        made = sorted(set(os.listdir(shots)) - before)
        if not made:
            log(f"screenshot {name}: weston made none")
            return None
        os.makedirs(self.args.artifacts, exist_ok=True)
        path = os.path.join(self.args.artifacts, f"{self.args.mode}-{name}.png")
        shutil.move(os.path.join(shots, made[-1]), path)
        log(f"screenshot {path}")
        return path


def application_log(session):
    with open(os.path.join(session.root, "unfogwinder.log"), encoding="utf-8", errors="replace") as file:
        return file.read()


def case(session):
    session.start_app()
    session.wait_for(lambda: session.state().get("icon_kind") == "window"
                     and session.state().get("status_window") == "1", 20, "the status window")
    encrypted = os.path.join(session.root, "in", "hello.fogwound")
    shutil.copy(os.path.join(session.args.examples, "hello.fogwound"), encrypted)
    session.hand_over(encrypted)
    session.wait_for(lambda: session.state().get("popup") == "1", 15, "the password popup")
    expect(session.state().get("popup_file") == "hello.fogwound", "the popup asks for the file handed over")
    session.screenshot("popup")

    def opacity_warnings():
        return [line for line in application_log(session).splitlines() if OPACITY_WARNING in line]

    # The fade-in would have asked by now (it takes 0.15 s); a slow machine gets a second.
    # An observation window for what must not happen: a slow machine can only hide the fault.
    time.sleep(1.0)
    log(f"opacity warnings on standard error while the popup showed: {len(opacity_warnings())}")
    expect(not opacity_warnings(), "nothing asks the Wayland plugin for a window opacity")
    result = subprocess.run([session.args.app, "--menu"], env=session.env, capture_output=True, text=True,
                            timeout=30)
    expect(result.returncode == 0, "`unfogwinder --menu` hands over to the running instance")
    # The popup asks: the menu stays shut until it has gone. An observation window for
    # what must not happen: a slow machine can only hide the fault.
    time.sleep(0.5)
    expect(session.state().get("menu_open") == "0", "the menu does not open over the asking popup")
    session.app.send_signal(15)
    session.app.wait(timeout=15)
    session.start_app()
    session.wait_for(lambda: session.state().get("icon_kind") == "window", 20, "the status window again")
    subprocess.run([session.args.app, "--menu"], env=session.env, check=True, timeout=30)
    session.wait_for(lambda: session.state().get("menu_open") == "1", 10, "the status menu")
    log(f"menu at {session.state().get('menu_geometry')} (as Qt sees it)")
    time.sleep(0.5)  # only for the picture: the menu paints; no verdict reads the screen
    session.screenshot("menu")
    expect(not opacity_warnings(), "still no opacity asked for")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--examples", required=True)
    parser.add_argument("--artifacts", required=True)
    args = parser.parse_args()
    args.mode = "wayland"
    if tools_missing(("weston", "dbus-daemon")):
        return 1
    if not os.path.exists("/usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqwayland-generic.so") and \
            not any(os.path.exists(os.path.join(p, "libqwayland-generic.so")) for p in
                    ("/usr/lib/qt6/plugins/platforms", "/usr/lib64/qt6/plugins/platforms")):
        print("missing Qt's Wayland plugin (qt6-wayland; scripts/install-deps installs it)", file=sys.stderr)
        return 1
    os.makedirs(args.artifacts, exist_ok=True)
    return run_session(WaylandSession(args), case)


if __name__ == "__main__":
    sys.exit(main())
