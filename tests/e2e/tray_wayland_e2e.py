#!/usr/bin/env python3
"""The tray application on Wayland: weston 10 with its headless back end, the Qt
Wayland plugin, a private session bus and no tray. Wayland gives no tool that
types or clicks for a headless compositor, so the application is driven through
its command line (second starts that hand files over, --menu) and read through its
introspection file, its standard error and the compositor's screenshots (weston's
debug protocol, weston-screenshooter).

  tray_wayland_e2e.py --app PATH --examples DIR --artifacts DIR [--pointer]

Checks: the status window stands in for the tray; the password popup opens for a
file handed over; no "does not support setting window opacity" lines (the Wayland
plugin cannot change a window's opacity, so nothing asks it to); `--menu` opens
the status menu, and the menu lies wholly on the output where the compositor put it.
A Wayland client knows neither where its windows are nor the room around them (Qt
reports positions of its own), so the menu's place is read from the screenshot.

--pointer: weston's X11 back end on an Xvfb instead, so that xdotool moves and
clicks weston's pointer. A click on the status window opens the menu as a popup of
that window (xdg_popup), which hangs from the window's bottom edge. Weston 10 does
not apply the positioner's constraint adjustments (flip, slide), and the client
cannot know where the compositor put its window, so where the status window sits
near the bottom of the output, the menu runs off it; the case measures and logs how
much of it shows, and checks that it hangs from the status window.
"""

import argparse
import collections
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tray_e2e import Failure, Session, expect, log, rect_of, run_session, tools_missing  # noqa: E402
from test_waits import DEFAULT_TIMEOUT  # noqa: E402  (tray_e2e put tests/support on the path)

OPACITY_WARNING = "does not support setting window opacity"
OUTPUT_WIDTH = 1280
OUTPUT_HEIGHT = 800
# The menu's background in the default style; the desktop behind it is darker.
LIGHT = 240
# The menu's own border and rounding may make its light area a few pixels smaller.
SIZE_TOLERANCE = 6
# weston's desktop shell's panel at the top of the output.
PANEL_HEIGHT = 32


class WaylandSession(Session):
    def start_x(self):
        """Starts weston instead of an X server (the name is the session's hook);
        with --pointer, on an Xvfb of its own."""
        backend = "headless-backend.so"
        if self.args.pointer:
            Session.start_x(self)
            self.x_display = self.env["DISPLAY"]
            backend = "x11-backend.so"
        socket = "wayland-ufw-e2e"
        self.weston_log = open(os.path.join(self.root, "weston.log"), "w")
        # The pixman renderer and the debug protocol: weston-screenshooter can then
        # take pictures of the output.
        self.spawn(["weston", f"--backend={backend}", f"--socket={socket}", "--idle-time=0",
                    f"--width={OUTPUT_WIDTH}", f"--height={OUTPUT_HEIGHT}", "--use-pixman", "--debug"],
                   stdout=self.weston_log,
                   stderr=subprocess.STDOUT)
        path = os.path.join(self.env["XDG_RUNTIME_DIR"], socket)
        deadline = time.time() + DEFAULT_TIMEOUT
        while not os.path.exists(path) and time.time() < deadline:
            time.sleep(0.05)
        if not os.path.exists(path):
            raise Failure("weston did not start")
        self.env.pop("DISPLAY", None)
        self.env["WAYLAND_DISPLAY"] = socket
        self.env["QT_QPA_PLATFORM"] = "wayland"
        log(f"weston ({backend}) on {socket}")

    def click_at(self, x, y):
        """Moves weston's pointer to (x, y) of its output and clicks there."""
        env = dict(self.env, DISPLAY=self.x_display)
        # Weston's X11 back end took the first motion it saw as its pointer's start
        # (measured: the pointer then ran offset by that point); from the corner on,
        # both pointers go together.
        for point in ((0, 0), (1, 1), (x, y)):
            subprocess.run(["xdotool", "mousemove", str(point[0]), str(point[1])], env=env, check=True,
                           timeout=30)
            time.sleep(0.2)  # input pacing, as a hand moves; no verdict follows it
        subprocess.run(["xdotool", "click", "1"], env=env, check=True, timeout=30)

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


def read_rgb(path):
    """Width, height and the RGB bytes of an image, row by row."""
    size = subprocess.run(["convert", path, "-format", "%w %h", "info:"], check=True, capture_output=True,
                          text=True, timeout=60).stdout.split()
    raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], check=True, capture_output=True,
                         timeout=60).stdout
    return int(size[0]), int(size[1]), raw


def largest_light_area(path, excluding=None):
    """The bounding box (x, y, w, h) of the largest connected area of light pixels of
    the screenshot: the open menu's background, which runs round its text and lines.
    The pixels of the `excluding` rectangle (the status window's light lock) are left
    out."""
    width, height, raw = read_rgb(path)
    light = bytearray(width * height)
    for index in range(width * height):
        if min(raw[3 * index:3 * index + 3]) >= LIGHT:
            light[index] = 1
    if excluding is not None:
        ex, ey, ew, eh = excluding
        for y in range(max(ey, 0), min(ey + eh, height)):
            for x in range(max(ex, 0), min(ex + ew, width)):
                light[y * width + x] = 0
    best = None
    best_count = 0
    for start in range(width * height):
        if light[start] != 1:
            continue
        light[start] = 2
        queue = collections.deque([start])
        count = 0
        left, top, right, bottom = width, height, -1, -1
        while queue:
            index = queue.popleft()
            count += 1
            y, x = divmod(index, width)
            left, right, top, bottom = min(left, x), max(right, x), min(top, y), max(bottom, y)
            for neighbour, inside in ((index - 1, x > 0), (index + 1, x + 1 < width),
                                      (index - width, y > 0), (index + width, y + 1 < height)):
                if inside and light[neighbour] == 1:
                    light[neighbour] = 2
                    queue.append(neighbour)
        if count > best_count:
            best_count = count
            best = (left, top, right - left + 1, bottom - top + 1)
    return best, (width, height)


def expect_menu_on_the_output(session, shot):
    """The menu as the compositor shows it: as large as Qt made it, and inside the output."""
    qt_menu = rect_of(session.state()["menu_geometry"])
    area, (width, height) = largest_light_area(shot)
    log(f"menu on the output at {area} (screenshot {width}x{height}); Qt sees {qt_menu}")
    expect(area is not None, "the open menu shows on the output")
    x, y, w, h = area
    expect(abs(w - qt_menu[2]) <= SIZE_TOLERANCE and abs(h - qt_menu[3]) <= SIZE_TOLERANCE,
           f"the whole menu shows ({w}x{h} of {qt_menu[2]}x{qt_menu[3]}): nothing is cut off")
    expect(x > 0 and y > 0 and x + w < width and y + h < height,
           f"the menu ({area}) lies inside the output ({width}x{height})")


def changed_area(before, after):
    """The bounding box (x, y, w, h) of what differs between two screenshots, below
    the compositor's panel (its clock ticks); None when nothing does."""
    width, height, old = read_rgb(before)
    _, _, new = read_rgb(after)
    left, top, right, bottom = width, height, -1, -1
    for index in range(PANEL_HEIGHT * width, width * height):
        if old[3 * index:3 * index + 3] != new[3 * index:3 * index + 3]:
            y, x = divmod(index, width)
            left, right, top, bottom = min(left, x), max(right, x), min(top, y), max(bottom, y)
    return (left, top, right - left + 1, bottom - top + 1) if right >= 0 else None


def settled_screenshot(session, name, timeout=DEFAULT_TIMEOUT):
    """A screenshot once the output has stopped changing (below the panel)."""
    deadline = time.time() + timeout
    previous = session.screenshot(name)
    while previous is not None and time.time() < deadline:
        time.sleep(0.2)
        kept = previous + ".previous.png"
        shutil.move(previous, kept)
        current = session.screenshot(name)
        if current is None or changed_area(kept, current) is None:
            os.remove(kept)
            return current
        os.remove(kept)
        previous = current
    raise Failure(f"the output did not settle for the {name} screenshot")


def case_pointer(session):
    session.mark_first_launch_done()  # no first-run hint
    desktop = settled_screenshot(session, "desktop")
    expect(desktop is not None, "the compositor makes screenshots")
    shutil.copy(desktop, desktop + ".kept.png")
    desktop += ".kept.png"
    session.start_app()
    session.wait_for(lambda: session.state().get("status_window") == "1", 20, "the status window")
    window = changed_area(desktop, settled_screenshot(session, "status-window"))
    os.remove(desktop)
    expect(window is not None, "the status window shows")
    log(f"the compositor put the status window at {window}")
    x, y, w, h = window
    session.click_at(x + w // 2, y + h // 2)
    session.wait_for(lambda: session.state().get("menu_open") == "1", 10, "the status menu on a click")
    qt_menu = rect_of(session.state()["menu_geometry"])
    area, (width, height) = largest_light_area(settled_screenshot(session, "menu"), excluding=window)
    expect(area is not None, "the open menu shows")
    mx, my, mw, mh = area
    log(f"menu on the output at {area}, {mh} of its {qt_menu[3]} px high showing; "
        f"{height - (y + h)} px below the status window")
    expect(abs(mx - x) <= SIZE_TOLERANCE and abs(my - (y + h)) <= SIZE_TOLERANCE,
           f"the menu ({area}) hangs from the status window ({window})")
    if my + qt_menu[3] > height:
        log("weston left the menu running off the output: it applies no constraint adjustment to popups")


def case(session):
    session.start_app()
    session.wait_for(lambda: session.state().get("icon_kind") == "window"
                     and session.state().get("status_window") == "1", 20, "the status window")
    session.hand_over(session.example())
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
    session.app.wait(timeout=DEFAULT_TIMEOUT)
    session.start_app()
    session.wait_for(lambda: session.state().get("icon_kind") == "window", 20, "the status window again")
    subprocess.run([session.args.app, "--menu"], env=session.env, check=True, timeout=30)
    session.wait_for(lambda: session.state().get("menu_open") == "1", 10, "the status menu")
    log(f"menu at {session.state().get('menu_geometry')} (as Qt sees it)")
    shot = settled_screenshot(session, "menu")
    expect(shot is not None, "the compositor made a screenshot of the open menu")
    expect_menu_on_the_output(session, shot)
    expect(not opacity_warnings(), "still no opacity asked for")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--examples", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--pointer", action="store_true", help="weston on Xvfb, driven with xdotool")
    args = parser.parse_args()
    args.mode = "wayland-pointer" if args.pointer else "wayland"
    if tools_missing(("weston", "dbus-daemon", "convert") + (("Xvfb", "xdotool") if args.pointer else ())):
        return 1
    if not os.path.exists("/usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqwayland-generic.so") and \
            not any(os.path.exists(os.path.join(p, "libqwayland-generic.so")) for p in
                    ("/usr/lib/qt6/plugins/platforms", "/usr/lib64/qt6/plugins/platforms")):
        print("missing Qt's Wayland plugin (qt6-wayland; scripts/install-deps installs it)", file=sys.stderr)
        return 1
    return run_session(WaylandSession(args), case_pointer if args.pointer else case)


if __name__ == "__main__":
    sys.exit(main())
