#!/usr/bin/env python3
"""End-to-end cases of the tray application in trays that other people wrote, under Xvfb.

Hosts:
  xfce   xfce4-panel's status tray (a StatusNotifierItem host) with the xfwm4 window
         manager, configured through its xfconf channel file
  tint2  tint2's XEmbed system tray, with xfwm4
  trayer trayer's XEmbed tray (160 pixels at the right end of the edge), with xfwm4

Each case starts its own X server, session bus, window manager and panel along a
screen edge in a dark or a light theme, drives the real binary as a person would
(xdotool, second starts that hand files over) and reads the application's state from
its introspection file and the screen from Xvfb's frame buffer. Screenshots go to the
artifacts folder as HOST-EDGE-THEME-CASE-*.png.

  tray_hosts_e2e.py --host xfce|tint2 --edge top|bottom|left|right --theme dark|light
                    --case NAME --app PATH --examples DIR --artifacts DIR
                    [--install-tree DIR] [--drop-helper PATH]

Cases:
  contrast        every part of the lock (shackle, body) stands out from the panel
                  (>= 3:1); with --install-tree, the icons installed there are on the
                  icon theme path of the panel and the application
  popup-at-panel  a file handed over and the first-run hint open at the panel, near its
                  status icons, with no arrow pointing where no icon is
  tray-restart    (XEmbed) the tray quits: the status window takes the icon; a second
                  start shows it; the tray comes back and takes the icon again
  retint          (XEmbed) the tray comes back in the other theme: the icon follows
  wrong-password  a wrong password asks again in the popup only: no notification until
                  a job ends in a failure (a notification server on the bus counts them)
  arrow           (XEmbed, top right corner) the popup's arrow points at the icon's
                  centre and its outline is closed
  menu-keyboard   `unfogwinder --menu` opens the status menu at the panel; the keyboard
                  then works it
  drop-hint       a file dropped on the first-run hint asks for its password (the
                  icon of a StatusNotifierItem host takes no drops)
  readme-shots    the screenshots of the README: the tray popup and the Preferences
"""

import argparse
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tray_e2e import (PASSWORD, SCREEN_HEIGHT, SCREEN_WIDTH, Failure, Session, expect, expect_on_screen,  # noqa: E402
                      log, rect_of, run_session, tools_missing, trayer_command)
from test_waits import DEFAULT_TIMEOUT  # noqa: E402  (tray_e2e put tests/support on the path)
from screen_contrast import contrast, relative_luminance  # noqa: E402

PANEL_SIZE = 28
DARK_PANEL = "#2b2b2b"
LIGHT_PANEL = "#f2f1f0"
HERE = os.path.dirname(os.path.abspath(__file__))


def hex_colour(rgb):
    return "#%02x%02x%02x" % rgb


class HostSession(Session):
    """A session with a window manager and a panel of `args.host`."""

    def __init__(self, args):
        super().__init__(args)
        self.panel = None
        self.wm = None
        if args.install_tree:
            # The installed icons are on the theme path of every program here.
            share = os.path.join(args.install_tree, "share")
            self.env["XDG_DATA_DIRS"] = share + ":/usr/local/share:/usr/share"
        else:
            self.env["XDG_DATA_DIRS"] = "/usr/local/share:/usr/share"
        self.env.pop("XDG_CURRENT_DESKTOP", None)

    # ---- polling ----

    def poll(self, predicate, timeout, what):
        """Like wait_for, but returns the predicate's last value instead of failing
        when the deadline passes (the caller decides what that means). Like
        wait_for's, the deadline is at least a minute: it only ends a wait that failed."""
        deadline = time.time() + max(timeout, DEFAULT_TIMEOUT)
        value = predicate()
        while not value and time.time() < deadline:
            if self.app is not None and self.app.poll() is not None:
                raise Failure(f"the application exited ({self.app.returncode}) while waiting for {what}")
            time.sleep(0.1)
            value = predicate()
        return value

    def wait_for_still(self, area, timeout=DEFAULT_TIMEOUT, what="the screen to settle"):
        """Waits until `area` of the screen is the same in two frames 150 ms apart
        (fades and redraws have ended)."""
        last = self.pixels(area)
        deadline = time.time() + timeout
        while time.time() < deadline:
            time.sleep(0.15)
            now = self.pixels(area)
            if now == last:
                return now
            last = now
        raise Failure(f"timed out waiting for {what}")

    # ---- the desktop ----

    def start_wm(self):
        self.wm = self.spawn(["xfwm4", "--compositor=off", "--sm-client-disable"], stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        self.wait_for(lambda: self.root_property("_NET_SUPPORTING_WM_CHECK") is not None, 20, "the window manager")

    def root_property(self, name):
        out = subprocess.run(["xprop", "-root", name], env=self.env, capture_output=True, text=True).stdout
        if "=" not in out and "#" not in out:
            return None
        return out.split("=", 1)[1].strip() if "=" in out else out.split("#", 1)[1].strip()

    def work_area(self):
        value = self.root_property("_NET_WORKAREA")
        if not value:
            return (0, 0, SCREEN_WIDTH, SCREEN_HEIGHT)
        numbers = [int(v) for v in value.replace(",", " ").split()[:4]]
        return tuple(numbers)

    def panel_rect(self):
        """The panel's rectangle, from the work area it leaves (struts); trayer's
        is 160 pixels long at the right (or top) end."""
        x, y, w, h = self.work_area()
        edge = self.args.edge
        length = 160 if self.args.host == "trayer" else None
        if edge == "top":
            return (SCREEN_WIDTH - length, 0, length, y) if length else (0, 0, SCREEN_WIDTH, y)
        if edge == "bottom":
            thickness = SCREEN_HEIGHT - y - h
            return ((SCREEN_WIDTH - length, y + h, length, thickness) if length
                    else (0, y + h, SCREEN_WIDTH, thickness))
        if edge == "left":
            return (0, 0, x, length or SCREEN_HEIGHT)
        return (x + w, 0, SCREEN_WIDTH - x - w, length or SCREEN_HEIGHT)

    def panel_reserved(self):
        x, y, w, h = self.work_area()
        return (x, y, w, h) != (0, 0, SCREEN_WIDTH, SCREEN_HEIGHT)

    def start_panel(self, theme=None):
        theme = theme or self.args.theme
        if self.wm is None:
            self.start_wm()
        if self.args.host == "xfce":
            self.start_xfce_panel(theme)
        elif self.args.host == "trayer":
            self.start_trayer(theme)
        else:
            self.start_tint2(theme)
        self.wait_for(self.panel_reserved, 30, "the panel to reserve its edge")
        # The panel takes its theme's colours a moment after it maps.
        self.wait_for(lambda: (relative_luminance(self.panel_colour()) < 0.1) == (theme == "dark"), 30,
                      f"the panel to be {theme}")
        log(f"{self.args.host} panel ({theme}, {hex_colour(self.panel_colour())}) at {self.panel_rect()}")

    def panel_colour(self):
        pixels = self.pixels(self.panel_rect())
        return max(set(pixels), key=pixels.count)

    def stop_panel(self, how=signal.SIGKILL):
        if self.panel is not None and self.panel.poll() is None:
            self.panel.send_signal(how)
            self.panel.wait(timeout=10)
        self.panel = None

    def start_xfce_panel(self, theme):
        # The panel reads its xfconf channel; xfconfd (started by the bus) reads
        # this file when it first starts.
        channel = os.path.join(self.env["XDG_CONFIG_HOME"], "xfce4", "xfconf", "xfce-perchannel-xml")
        os.makedirs(channel, exist_ok=True)
        position, mode = {
            "top": ("p=6;x=0;y=0", 0),
            "bottom": ("p=8;x=0;y=0", 0),
            "left": ("p=6;x=0;y=0", 1),
            "right": ("p=2;x=0;y=0", 1),
        }[self.args.edge]
        dark = "true" if theme == "dark" else "false"
        with open(os.path.join(channel, "xfce4-panel.xml"), "w") as file:
            file.write(f'''<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="dark-mode" type="bool" value="{dark}"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="{position}"/>
      <property name="mode" type="uint" value="{mode}"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="{PANEL_SIZE}"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
        <value type="int" value="2"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="separator">
      <property name="expand" type="bool" value="true"/>
      <property name="style" type="uint" value="0"/>
    </property>
    <property name="plugin-2" type="string" value="systray">
      <property name="symbolic-icons" type="bool" value="true"/>
    </property>
  </property>
</channel>
''')
        self.panel_log = open(os.path.join(self.root, "panel.log"), "a")
        self.panel = self.spawn(["xfce4-panel", "--disable-wm-check"], stdout=self.panel_log,
                                stderr=subprocess.STDOUT)
        self.wait_for(self.status_notifier_host_present, 30, "the StatusNotifierItem host")

    def status_notifier_host_present(self):
        out = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.kde.StatusNotifierWatcher",
                              "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties.Get",
                              "string:org.kde.StatusNotifierWatcher", "string:IsStatusNotifierHostRegistered"],
                             env=self.env, capture_output=True, text=True).stdout
        return "boolean true" in out

    def start_tint2(self, theme):
        background = DARK_PANEL if theme == "dark" else LIGHT_PANEL
        position = {
            "top": "top center horizontal",
            "bottom": "bottom center horizontal",
            "left": "center left vertical",
            "right": "center right vertical",
        }[self.args.edge]
        size = f"100% {PANEL_SIZE}" if self.args.edge in ("top", "bottom") else f"100% {PANEL_SIZE}"
        config = os.path.join(self.root, f"tint2rc-{theme}")
        with open(config, "w") as file:
            file.write(f"""# Background 1: the panel
rounded = 0
border_width = 0
background_color = {background} 100
border_color = {background} 100

panel_items = FS
panel_position = {position}
panel_size = {size}
panel_margin = 0 0
panel_padding = 0 0 0
panel_background_id = 1
panel_layer = top
panel_dock = 0
wm_menu = 0
strut_policy = follow_size
panel_window_name = tint2
disable_transparency = 1
systray_padding = 4 2 4
systray_background_id = 0
systray_sort = ascending
systray_icon_size = 22
systray_icon_asb = 100 0 0
systray_monitor = 1
""")
        self.panel_log = open(os.path.join(self.root, "panel.log"), "a")
        self.panel = self.spawn(["tint2", "-c", config], stdout=self.panel_log, stderr=subprocess.STDOUT)
        self.wait_for(lambda: self.selection_owned("_NET_SYSTEM_TRAY_S0"), 30, "tint2's system tray")

    def start_trayer(self, theme):
        background = (DARK_PANEL if theme == "dark" else LIGHT_PANEL).replace("#", "0x")
        horizontal = self.args.edge in ("top", "bottom")
        self.panel_log = open(os.path.join(self.root, "panel.log"), "a")
        self.panel = self.spawn(trayer_command(self.args.edge, "right" if horizontal else "left",
                                               160 if horizontal else PANEL_SIZE, PANEL_SIZE if horizontal else 160,
                                               background, partial_strut=True),
                                stdout=self.panel_log, stderr=subprocess.STDOUT)
        self.wait_for(lambda: self.selection_owned("_NET_SYSTEM_TRAY_S0"), 30, "trayer's system tray")

    def selection_owned(self, name):
        """Whether a client owns the X selection `name` (tests/e2e/X11SelectionOwner.cpp)."""
        out = subprocess.run([self.args.selection_helper, name], env=self.env, capture_output=True,
                             text=True).stdout.strip()
        return out not in ("", "0x0")

    def start_notification_server(self):
        self.notification_log = os.path.join(self.root, "notified.txt")
        # The system's Python: python3-dbus and python3-gi are Debian's packages.
        server = self.spawn(["/usr/bin/python3", os.path.join(HERE, "fake_notification_daemon.py"),
                             self.notification_log], stdout=subprocess.PIPE, text=True)
        if server.stdout.readline().strip() != "ready":
            raise Failure("the notification server did not start")

    def notifications(self):
        with open(self.notification_log, encoding="utf-8") as file:
            return [line.rstrip("\n") for line in file if line.strip()]

    # ---- the application ----

    def shot(self, name):
        self.screenshot(f"{self.args.edge}-{self.args.theme}-{name}")

    def lock_parts(self):
        """Finds the lock in the panel (the only thing drawn on it) and measures each
        part against the panel's colour. Returns (panel colour, {part: (pixels at
        >= 3:1, best contrast)}, bounding box) or None when nothing is drawn."""
        px, py, pw, ph = self.panel_rect()
        # Away from the panel's outer edge and its border towards the screen.
        if self.args.edge in ("top", "bottom"):
            area = (px, py + 2, pw, ph - 4)
        else:
            area = (px + 2, py, pw - 4, ph)
        pixels = self.pixels(area)
        panel = max(set(pixels), key=pixels.count)
        ax, ay, aw, ah = area
        # Every pixel the icon changed, however faint: a part that does not stand out
        # still belongs to the lock's outline.
        ink = [(i % aw, i // aw) for i, p in enumerate(pixels) if max(abs(a - b) for a, b in zip(p, panel)) >= 4]
        if len(ink) < 10:
            return panel, None, None
        xs = sorted(x for x, _ in ink)
        ys = sorted(y for _, y in ink)
        left, right, top, bottom = xs[0], xs[-1], ys[0], ys[-1]
        height = bottom - top + 1
        parts = {"shackle": [], "body": []}
        for x, y in ink:
            # The shackle's arc fills the top third of the picture, the body its lower half.
            part = "shackle" if y < top + height * 0.30 else ("body" if y >= top + height * 0.50 else None)
            if part:
                parts[part].append(contrast(pixels[y * aw + x], panel))
        # Per part: the pixels at 3:1 or more (at least a quarter of the part's
        # pixels must be, so a faint part with a few strong pixels of a neighbour
        # does not pass), its share, and the best contrast.
        measured = {}
        for name, values in parts.items():
            strong = sum(1 for c in values if c >= 3.0)
            enough = strong if strong >= 0.25 * max(len(values), 1) else 0
            measured[name] = (enough, max(values, default=1.0))
        return panel, measured, (ax + left, ay + top, right - left + 1, height)


# ---- cases ----

def start_app_in_panel(session, first_launch_done=True):
    if first_launch_done:
        session.mark_first_launch_done()
    session.start_panel()
    session.start_app()
    session.wait_for(lambda: session.state().get("icon_kind") == "button", 20, "the icon in the tray")


def measure_lock(session, name, deadline=15):
    """Polls until every part of the lock reaches 3:1 or the deadline passes; logs
    and returns the last measurement."""
    result = {}

    def good():
        panel, parts, box = session.lock_parts()
        result.update(panel=panel, parts=parts, box=box)
        return parts is not None and all(count >= 6 for count, _ in parts.values())

    session.poll(good, deadline, "the lock to stand out")
    # Measured once the icon has stopped changing (hosts draw a stand-in first).
    session.wait_for_still(session.panel_rect(), what="the panel to settle")
    good()
    session.shot(name)
    panel, parts, box = result["panel"], result["parts"], result["box"]
    if parts is None:
        log(f"{name}: no icon drawn on the panel ({hex_colour(panel)})")
        return None
    summary = ", ".join(f"{part} {count} px >= 3:1, best {best:.2f}:1" for part, (count, best) in parts.items())
    log(f"{name}: panel {hex_colour(panel)}, lock at {box}: {summary}")
    with open(os.path.join(session.args.artifacts, "contrast.txt"), "a") as file:
        file.write(f"{session.args.host} {session.args.edge} {session.args.theme} "
                   f"{'installed' if session.args.install_tree else 'bundled'} {name}: panel {hex_colour(panel)}; "
                   f"{summary}\n")
    return parts


def case_contrast(session):
    start_app_in_panel(session)
    parts = measure_lock(session, "contrast")
    expect(parts is not None, "the icon shows in the panel")
    for part, (count, best) in parts.items():
        expect(count >= 6, f"the lock's {part} stands out from the {session.args.theme} panel "
                           f"({count} pixels at 3:1 or more, best {best:.2f}:1)")


def expect_at_panel(session, name, geometry, arrow):
    """The window lies wholly on the screen, next to the panel's inner edge at its
    status-icon end, and shows an arrow only where it points into the panel."""
    x, y, w, h = geometry
    px, py, pw, ph = session.panel_rect()
    edge = session.args.edge
    expect_on_screen(name, geometry)
    gap = {
        "top": y - (py + ph),
        "bottom": py - (y + h),
        "left": x - (px + pw),
        "right": px - (x + w),
    }[edge]
    expect(0 <= gap <= 40, f"the {name} ({geometry}) opens at the {edge} panel ({gap} px from it)")
    if edge in ("top", "bottom"):
        expect(x + w >= SCREEN_WIDTH - 60, f"the {name} sits at the panel's status-icon end (right)")
    else:
        # The panel keeps its status icons after the expanding separator: at the bottom.
        expect(y + h >= SCREEN_HEIGHT - 60, f"the {name} sits at the panel's status-icon end (bottom)")
    if arrow != "none":
        ax, ay = (int(v) for v in arrow.split())
        expect(px - 2 <= ax <= px + pw + 2 and py - 2 <= ay <= py + ph + 2,
               f"the {name}'s arrow ({arrow}) points into the panel")


def case_popup_at_panel(session):
    session.start_panel()
    session.start_app()
    session.wait_for(lambda: session.state().get("icon_kind") == "button", 20, "the icon in the tray")
    # The first-run hint.
    session.wait_for(lambda: session.state().get("first_launch") == "1", 15, "the first-run hint")
    session.wait_for_still(rect_of(session.state()["first_launch_geometry"]), what="the hint's fade-in")
    state = session.state()
    session.shot("first-run-hint")
    expect_at_panel(session, "first-run hint", rect_of(state["first_launch_geometry"]),
                    state.get("first_launch_arrow", "none"))
    # A file handed over, as the file manager does.
    session.hand_over(session.example())
    session.wait_for(lambda: session.state().get("popup") == "1", 15, "the password popup")
    session.wait_for_still(rect_of(session.state()["popup_geometry"]), what="the popup's fade-in")
    state = session.state()
    session.shot("popup")
    expect_at_panel(session, "password popup", rect_of(state["popup_geometry"]), state.get("popup_arrow", "none"))
    session.xdotool("key", "Escape")
    session.wait_for(lambda: session.state().get("popup") == "0", 10, "Escape to close the popup")


def case_tray_restart(session):
    start_app_in_panel(session)
    session.wait_for(lambda: rect_of(session.state().get("icon", "0 0 0 0"))[2] > 0, 15, "the tray to embed the icon")
    session.shot("embedded")
    log("the tray crashes")
    session.stop_panel(signal.SIGKILL)
    moved = session.poll(lambda: session.state().get("icon_kind") == "window"
                         and session.state().get("status_window") == "1", 20, "the status window")
    session.shot("tray-gone")
    expect(moved, "when the tray goes the icon moves into the status window")
    # A second start without a file answers with something one can see.
    subprocess.run([session.args.app], env=session.env, check=True, timeout=30)
    shown = session.poll(lambda: session.state().get("first_launch") == "1", 10, "the hint of a second start")
    session.shot("second-start")
    expect(shown, "a second start without a file shows where the icon is")
    session.start_panel()
    back = session.poll(lambda: session.state().get("icon_kind") == "button"
                        and rect_of(session.state().get("icon", "0 0 0 0"))[2] > 0
                        and session.state().get("status_window") == "0", 30, "the icon back in the tray")
    session.shot("tray-back")
    expect(back, "a tray that comes back takes the icon again and the status window goes")
    parts = measure_lock(session, "tray-back-contrast")
    expect(parts is not None and all(count >= 6 for count, _ in parts.values()), "the icon shows in the tray again")


def case_retint(session):
    start_app_in_panel(session)
    session.wait_for(lambda: rect_of(session.state().get("icon", "0 0 0 0"))[2] > 0, 15, "the tray to embed the icon")
    first = measure_lock(session, "before-restart")
    expect(first is not None and all(count >= 6 for count, _ in first.values()), "the icon reads on the first panel")
    other = "light" if session.args.theme == "dark" else "dark"
    log(f"the tray restarts in the {other} theme")
    session.stop_panel(signal.SIGTERM)
    session.args.theme = other
    session.start_panel(other)
    session.wait_for(lambda: session.state().get("icon_kind") == "button"
                     and rect_of(session.state().get("icon", "0 0 0 0"))[2] > 0, 30, "the icon in the new tray")
    parts = measure_lock(session, "after-restart", deadline=20)
    expect(parts is not None, "the icon shows in the restarted tray")
    for part, (count, best) in parts.items():
        expect(count >= 6, f"after the restart the lock's {part} stands out from the {other} panel "
                           f"({count} pixels at 3:1 or more, best {best:.2f}:1)")


def case_wrong_password(session):
    session.start_notification_server()
    start_app_in_panel(session)
    encrypted = session.example()
    for attempt in range(2):
        session.hand_over(encrypted) if attempt == 0 else None
        session.answer_password(f"not the password {attempt}")
        session.wait_for(lambda: session.state().get("popup_message", "") != "", 10, "the popup to ask again")
    session.shot("asks-again")
    # A notification would be sent at once; give a slow bus a generous moment. An
    # observation window for what must not happen: a slow machine can only hide the fault.
    time.sleep(1.0)
    notified = session.notifications()
    log(f"notifications while the popup asks again: {notified}")
    expect(notified == [], "no notification while the popup asks again")
    session.answer_password(PASSWORD)
    destination = os.path.join(session.root, "out")
    session.accept_folder_chooser(destination)
    session.wait_for(lambda: os.path.exists(os.path.join(destination, "hello", "hello.txt"))
                     and session.state().get("job") == "0", 60, "the decrypted file")
    session.wait_for(lambda: len(session.notifications()) == 1, 10, "the success notification")
    expect("hello.fogwound" in session.notifications()[0] and "not" not in session.notifications()[0].lower(),
           f"one notification, of the success ({session.notifications()})")
    # A job that ends in a failure is notified.
    doomed = session.example("hello-old.fogwound")
    session.hand_over(doomed)
    session.wait_for(lambda: session.state().get("popup") == "1", 15, "the password popup")
    os.remove(doomed)
    session.answer_password(PASSWORD)
    session.accept_folder_chooser(destination)
    session.wait_for(lambda: session.state().get("state") == "2", 30, "the job to fail")
    session.wait_for(lambda: len(session.notifications()) == 2, 10, "the failure notification")
    expect("hello-old.fogwound" in session.notifications()[1], f"the failed job is notified ({session.notifications()})")


def case_arrow(session):
    start_app_in_panel(session)
    session.wait_for(lambda: rect_of(session.state().get("icon", "0 0 0 0"))[2] > 0, 15, "the tray to embed the icon")
    session.hand_over(session.example())
    session.wait_for(lambda: session.state().get("popup") == "1", 15, "the password popup")
    # Judged from the screen: once the popup has faded in (its own opacity says so)
    # and the screen shows it. The icon where it is then (a tray may lay it out
    # again after embedding it).
    session.wait_for_popup_faded_in()
    state = session.state()
    icon = rect_of(state["icon"])
    popup = rect_of(state["popup_geometry"])
    session.wait_for_still(popup, what="the popup's fade-in")
    session.shot("arrow")
    centre = icon[0] + icon[2] / 2
    x, y, w, h = popup
    top = session.args.edge == "top"
    desktop = session.pixels((x + w // 2, y + 2 if top else y + h - 3, 1, 1))[0]  # beside the arrow

    def drawn(p):
        return contrast(p, desktop) > 1.5

    # The outline's edge on the arrow's side: a row just inside it must show no
    # desktop (a notch where the arrow's base ran into the rounded corner would).
    edge_row = y + 16 + 2 if top else y + h - 16 - 3
    inside = session.pixels((x + 10, edge_row, w - 20, 1))
    gaps = [x + 10 + i for i, p in enumerate(inside) if not drawn(p)]
    log(f"desktop pixels in the row inside the arrow's edge: {gaps[:10]}")
    expect(not gaps, "the outline is closed along the arrow's edge (no notch)")
    # The arrow's tip, from the screen: the drawn pixels of the row nearest to the
    # icon in the arrow's room.
    tip = None
    for row in (range(y, y + 16) if top else range(y + h - 1, y + h - 17, -1)):
        xs = [x + i for i, p in enumerate(session.pixels((x, row, w, 1))) if drawn(p)]
        if xs:
            tip = (sum(xs) / len(xs), row)
            break
    log(f"icon {icon}, centre {centre}, arrow tip on the screen {tip}, introspected {state.get('popup_arrow')}")
    expect(tip is not None, "the popup has an arrow")
    expect(abs(tip[0] - centre) <= 2, f"the arrow's tip ({tip[0]:.1f}) points at the icon's centre ({centre})")


def case_menu_keyboard(session):
    start_app_in_panel(session)
    encrypted = session.example()
    result = subprocess.run([session.args.app, "--menu"], env=session.env, capture_output=True, text=True, timeout=30)
    expect(result.returncode == 0, f"`unfogwinder --menu` hands over to the running instance ({result.stderr})")
    opened = session.poll(lambda: session.state().get("menu_open") == "1", 10, "the menu")
    session.shot("menu-keyboard")
    expect(opened, "`unfogwinder --menu` opens the status menu")
    geometry = session.state().get("menu_geometry")
    if geometry:
        expect_on_screen("menu", rect_of(geometry))
    session.decrypt_file_from_the_menu(encrypted)
    expect(True, "the keyboard reaches Decrypt File… through `unfogwinder --menu`")


def case_drop_hint(session):
    session.start_panel()
    session.start_app()
    session.wait_for(lambda: session.state().get("first_launch") == "1", 15, "the first-run hint")
    x, y, w, h = rect_of(session.state()["first_launch_geometry"])
    encrypted = session.example()
    outcome = session.drop([encrypted], (x + w // 2, y + h // 2))
    expect(outcome == "drop-result copy", "the first-run hint takes the drop")
    session.wait_for(lambda: session.state().get("popup") == "1", 15, "the password popup after the drop")
    session.shot("drop-hint")
    expect(session.state().get("popup_file") == "hello.fogwound", "the popup asks for the dropped file")


def case_readme_shots(session):
    start_app_in_panel(session)
    # A click on the icon first (and Escape for its menu): then the popup knows
    # where the icon is and points at it.
    measure_lock(session, "readme-panel")
    _, _, box = session.lock_parts()
    if box:
        session.xdotool("mousemove", str(box[0] + box[2] // 2), str(box[1] + box[3] // 2), "click", "1")
        session.wait_for(lambda: session.state().get("menu_open") == "1", 10, "the menu")
        session.close_menu()
        session.xdotool("mousemove", "5", str(SCREEN_HEIGHT - 5))
    session.hand_over(session.example())
    session.wait_for(lambda: session.state().get("popup") == "1", 15, "the password popup")
    popup = rect_of(session.state()["popup_geometry"])
    session.wait_for_still(popup, what="the popup's fade-in")
    x, y, w, h = popup
    left = max(0, x - 40)
    # The right end of the top panel with the popup under its icon.
    crop = (left, 0, SCREEN_WIDTH - left, y + h + 20)
    out = session.args.readme_shots
    os.makedirs(out, exist_ok=True)
    session.convert_screen(os.path.join(out, "tray-popup.png"), crop)
    session.xdotool("key", "Escape")
    session.wait_for(lambda: session.state().get("popup") == "0", 10, "Escape to close the popup")
    # The Preferences window, from the menu.
    result = subprocess.run([session.args.app, "--menu"], env=session.env, capture_output=True, text=True, timeout=30)
    expect(result.returncode == 0, "the menu opens from the command line")
    session.wait_for(lambda: session.state().get("menu_open") == "1" and session.state().get("active_popup") == "QMenu",
                     10, "the menu to take the keyboard")
    for _ in range(2):  # Decrypt File…, then Preferences… (the separator is skipped); keys arrive in order
        session.xdotool("key", "Down")
    session.xdotool("key", "Return")
    session.wait_for(lambda: session.window_exists("Preferences"), 15, "the Preferences window")
    window = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Preferences"], env=session.env,
                            capture_output=True, text=True).stdout.split()[0]
    session.xdotool("mousemove", "5", str(SCREEN_HEIGHT - 5))  # the pointer out of the picture
    info = subprocess.run(["xwininfo", "-id", window], env=session.env, capture_output=True, text=True).stdout
    values = {key.strip(): value.strip() for key, value in
              (line.split(":", 1) for line in info.splitlines() if ":" in line)}
    gx, gy = int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"])
    gw, gh = int(values["Width"]), int(values["Height"])
    # With the window manager's frame (left, right, top, bottom).
    extents = subprocess.run(["xprop", "-id", window, "_NET_FRAME_EXTENTS"], env=session.env, capture_output=True,
                             text=True).stdout
    left, right, top, bottom = ([int(v) for v in extents.split("=", 1)[1].replace(",", " ").split()]
                                if "=" in extents else [0, 0, 0, 0])
    area = (max(0, gx - left), max(0, gy - top), gw + left + right, gh + top + bottom)
    session.wait_for_still(area, what="the Preferences window to settle")
    session.convert_screen(os.path.join(out, "preferences.png"), area)
    expect(True, f"README screenshots written to {out}")


CASES = {
    "contrast": case_contrast,
    "popup-at-panel": case_popup_at_panel,
    "tray-restart": case_tray_restart,
    "retint": case_retint,
    "wrong-password": case_wrong_password,
    "arrow": case_arrow,
    "menu-keyboard": case_menu_keyboard,
    "drop-hint": case_drop_hint,
    "readme-shots": case_readme_shots,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", choices=("xfce", "tint2", "trayer"), required=True)
    parser.add_argument("--edge", choices=("top", "bottom", "left", "right"), default="top")
    parser.add_argument("--theme", choices=("dark", "light"), default="light")
    parser.add_argument("--case", choices=sorted(CASES), required=True)
    parser.add_argument("--app", required=True)
    parser.add_argument("--examples", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--selection-helper", required=True)
    parser.add_argument("--install-tree")
    parser.add_argument("--drop-helper")
    parser.add_argument("--readme-shots")
    args = parser.parse_args()
    args.mode = f"{args.host}-{args.case}" + ("-installed" if args.install_tree else "")
    panel = {"xfce": "xfce4-panel", "tint2": "tint2", "trayer": "trayer"}[args.host]
    if tools_missing(("Xvfb", "xdotool", "xprop", "convert", "dbus-daemon", "xfwm4", panel)):
        return 1
    return run_session(HostSession(args), CASES[args.case])


if __name__ == "__main__":
    sys.exit(main())
