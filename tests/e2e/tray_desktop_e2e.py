#!/usr/bin/env python3
"""End-to-end cases of the tray application on the desktops users have, under Xvfb.

Each case starts its own X server, session bus and (where it needs one) an XEmbed
panel (trayer) at a screen edge, and drives the real binary with xdotool as a
person would; the application's state comes from its introspection file, colours
from screenshots of Xvfb's frame buffer. Reuses the session of tray_e2e.py.

  tray_desktop_e2e.py --case NAME --app PATH --examples DIR --artifacts DIR

Cases:
  edge-top, edge-bottom, edge-left, edge-right
                      the password popup opens on the side of the icon that faces
                      away from the panel, wholly on screen
  dark-panel, light-panel
                      the icon stands out from the panel (contrast >= 3:1)
  first-click         a click on the icon opens the menu while the first-launch hint shows
  handover-menu-open  a file handed over while the menu is open takes the typed password
  no-tray             without a tray the status window shows at once; a tray that
                      starts later takes the icon
  sigterm-no-tray     SIGTERM one second after a start without a tray ends the process
  sigterm-chooser-open
                      SIGTERM while the destination chooser is open ends the process
                      at once and leaves every folder as it was
  decrypt-file-menu   a file chosen with the menu's "Decrypt File…" asks for its
                      password and decrypts
  wrong-password      a wrong password is refused before the folder is asked for, with
                      the popup again and the tooltip telling why, and no notification
                      while the popup asks
  decrypt-here        the file manager's "Decrypt Here" (its desktop file, started with
                      gio launch) on a file, with the application running: the result
                      lands next to the file and no folder chooser shows
  decrypt-here-first-start
                      the same when "Decrypt Here" starts the application
"""

import argparse
import glob
import os
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tray_e2e import (PASSWORD, Failure, Session, expect, expect_on_screen, expect_placed_at_start_up,  # noqa: E402
                      log, rect_of, run_session, tools_missing)
from screen_contrast import contrast, relative_luminance  # noqa: E402
from test_waits import DEFAULT_TIMEOUT, wait_until  # noqa: E402  (tray_e2e put tests/support on the path)

WRONG_PASSWORD_TEXT = "Wrong password \u2014 try again"


class DesktopSession(Session):
    def embedded_icon(self):
        """The icon's rectangle once the tray has embedded it."""
        def placed():
            x, y, w, h = rect_of(self.state().get("icon", "0 0 0 0"))
            return w > 0 and h > 0 and (x, y) != (0, 0)
        self.wait_for(placed, 15, "the tray to embed the icon")
        # The tray may still lay the icon out once more after embedding it.
        return rect_of(self.wait_for_steady(lambda: self.state()["icon"], "the icon to keep its place"))

    def wait_for_steady(self, read, what, steady_for=0.3, timeout=30):
        """The value of read() once it has stayed the same for `steady_for` seconds."""
        last = [read(), time.monotonic()]
        def steady():
            value = read()
            if value != last[0]:
                last[:] = [value, time.monotonic()]
            return time.monotonic() - last[1] >= steady_for
        wait_until(steady, max(timeout, 60), what, failure=Failure)
        return last[0]


def expect_away_from_panel(name, window, icon, edge):
    x, y, w, h = window
    ix, iy, iw, ih = icon
    expect_on_screen(name, window)
    away = {
        "top": y >= iy + ih,
        "bottom": y + h <= iy,
        "left": x >= ix + iw,
        "right": x + w <= ix,
    }[edge]
    expect(away, f"the {name} ({window}) opens on the side of the icon ({icon}) away from the {edge} panel")


def case_edge(session, edge):
    session.mark_first_launch_done()
    session.start_tray(edge)
    session.start_app()
    icon = session.embedded_icon()
    log(f"icon embedded at {icon}")
    session.hand_over(session.example())
    session.wait_for(lambda: session.state().get("popup") == "1", 15, "the password popup")
    session.wait_for_popup_faded_in()
    session.screenshot(f"{edge}-popup")
    expect_away_from_panel("password popup", rect_of(session.state()["popup_geometry"]), icon, edge)
    session.xdotool("key", "Escape")
    session.wait_for(lambda: session.state().get("popup") == "0", 10, "Escape to close the popup")


def case_panel_contrast(session, dark):
    session.mark_first_launch_done()
    session.start_tray("top", dark=dark)
    session.start_app()
    icon = session.embedded_icon()
    name = "dark-panel" if dark else "light-panel"
    x, y, w, h = icon
    # The icon takes the panel's colours once it is embedded: the screen is read
    # again until it shows them (or the deadline passes, and the last reading is judged).
    reading = {}
    def measure():
        # The panel's own colour: a strip of the panel beside the icon.
        beside = session.pixels((max(x - 12, 0), y + h // 2, 8, 1))
        panel = max(set(beside), key=beside.count)
        lock = session.pixels(icon)
        reading.update(panel=panel, lock=lock, strong=[p for p in lock if contrast(p, panel) >= 3.0])
        return (relative_luminance(panel) < 0.1) == dark and len(reading["strong"]) >= 40
    try:
        wait_until(measure, 30, "the icon to take the panel's colours", interval=0.2, failure=Failure)
    except Failure:
        pass  # judged below, with the numbers
    session.screenshot(name)
    panel, lock, strong = reading["panel"], reading["lock"], reading["strong"]
    log(f"panel colour #{panel[0]:02x}{panel[1]:02x}{panel[2]:02x}")
    expect((relative_luminance(panel) < 0.1) == dark, "the panel is " + ("dark" if dark else "light"))
    best = max((contrast(p, panel) for p in lock), default=1.0)
    log(f"icon pixels with contrast >= 3:1 against the panel: {len(strong)} of {len(lock)}; best {best:.2f}:1")
    expect(len(strong) >= 40, f"the lock stands out from the {name} (at least 40 pixels at 3:1 or more)")


def case_first_click(session):
    session.start_tray("top")
    session.start_app()
    icon = session.embedded_icon()
    session.wait_for(lambda: session.state().get("first_launch_opacity") == "1.00", 10,
                     "the first-launch hint to fade in")
    session.screenshot("first-click-hint")
    # Straight to the icon and click, as someone who has just seen the hint does.
    x, y = icon[0] + icon[2] // 2, icon[1] + icon[3] // 2
    session.xdotool("mousemove", str(x), str(y), "click", "1")
    session.wait_for(lambda: session.state().get("menu_open") == "1", 10, "the status menu to open")
    time.sleep(1.0)  # the behaviour under test: the menu is still open a second later
    session.screenshot("first-click")
    expect(session.state().get("menu_open") == "1", "the first click on the icon opened the menu and it stays open")
    session.close_menu()


def case_handover_menu_open(session):
    session.mark_first_launch_done()
    session.start_tray("top")
    session.start_app()
    session.embedded_icon()
    session.open_menu()
    session.hand_over(session.example())
    session.wait_for(lambda: session.state().get("popup") == "1", 15, "the password popup")
    session.expect_soon(lambda: session.state().get("menu_open") == "0", "the menu closed for the popup")
    session.answer_password(PASSWORD)
    destination = os.path.join(session.root, "out")
    session.accept_folder_chooser(destination)
    result = os.path.join(destination, "hello", "hello.txt")
    session.wait_for(lambda: os.path.exists(result) and session.state().get("job") == "0", 60, "the decrypted file")
    expect(True, "the password typed after the hand-over reached the popup and decrypted the file")


def start_without_tray(session):
    session.mark_first_launch_done()
    session.app_log = open(os.path.join(session.root, "unfogwinder.log"), "a")
    spawned = time.time()
    session.app = subprocess.Popen([session.args.app], env=session.env, stdout=session.app_log,
                                   stderr=subprocess.STDOUT)
    session.processes.append(session.app)
    return spawned


def case_no_tray(session):
    start_without_tray(session)
    state = session.wait_for_state(lambda s: s.get("icon_kind") == "window" and s.get("status_window") == "1", 60,
                                   "the status window")
    session.screenshot("no-tray")
    expect_placed_at_start_up(state, "no tray host",
                              "without a tray the status window shows at once, without waiting for one")
    expect(session.state()["icon_kind"] == "window", "the icon sits in the status window")

    session.start_tray("top")
    session.wait_for(lambda: session.state().get("icon_kind") == "button", 10, "the icon to move into the tray")
    session.wait_for(lambda: session.state().get("status_window") == "0", 5, "the status window to go")
    expect(session.state().get("icon_reason") == "tray appeared", "the tray that appeared took the icon")
    session.embedded_icon()
    session.screenshot("tray-came-later")
    expect(True, "a tray that starts later takes the icon and the status window goes")
    session.open_menu()
    session.close_menu()


def case_sigterm_no_tray(session):
    spawned = start_without_tray(session)
    # The behaviour under test: a SIGTERM one second into the start-up.
    time.sleep(max(0.0, spawned + 1.0 - time.time()))
    session.app.send_signal(signal.SIGTERM)
    try:
        session.app.wait(timeout=DEFAULT_TIMEOUT)
    except subprocess.TimeoutExpired:
        raise Failure("SIGTERM one second after start was lost: the application still runs") from None
    expect(session.app.returncode == 0, "SIGTERM in the first second ends the application cleanly")


def folder_listings(session):
    listings = {}
    for name in ("in", "out", "home"):
        top = os.path.join(session.root, name)
        listings[name] = sorted(os.path.relpath(os.path.join(folder, entry), top)
                                for folder, folders, files in os.walk(top) for entry in folders + files)
    return listings


def case_sigterm_chooser_open(session):
    session.mark_first_launch_done()
    session.start_tray("top")
    session.start_app()
    session.embedded_icon()
    encrypted = session.example()
    before = folder_listings(session)
    session.hand_over(encrypted)
    session.answer_password(PASSWORD)
    title = "Select a Folder in Which to Save Decrypted Data"
    session.wait_for(lambda: session.window_exists(title), 15, "the folder chooser")
    session.wait_for(lambda: session.state().get("modal") == "DestinationChooser", 5, "the chooser to be modal")
    session.wait_for_focus("fileNameEdit", "the chooser's name field to have the focus")
    session.screenshot("sigterm-chooser-open")
    # A second file meanwhile is refused: the chooser belongs to the first one.
    after_second = session.hand_over_and_wait(session.example("hello-old.fogwound"))
    expect(after_second.get("popup") == "0" and after_second.get("modal") == "DestinationChooser"
           and session.window_exists(title), "a file handed over while the chooser is open is ignored")
    signalled = time.time()
    session.app.send_signal(signal.SIGTERM)
    try:
        session.app.wait(timeout=DEFAULT_TIMEOUT)
    except subprocess.TimeoutExpired:
        raise Failure("SIGTERM while the folder chooser is open was lost: the application still runs") from None
    log(f"exit {time.time() - signalled:.2f} s after SIGTERM")
    expect(session.app.returncode == 0, "SIGTERM while the folder chooser is open ends the application cleanly")
    after = folder_listings(session)
    after["in"] = [entry for entry in after["in"] if entry != "hello-old.fogwound"]
    expect(after == before, "nothing was decrypted or created anywhere")


def case_decrypt_file_menu(session):
    session.mark_first_launch_done()
    session.start_tray("top")
    session.start_app()
    session.embedded_icon()
    encrypted = session.example()
    session.open_menu()
    session.decrypt_file_from_the_menu(encrypted)
    session.expect_soon(lambda: session.state().get("popup_file") == "hello.fogwound",
                        "the popup asks for the chosen file")
    session.answer_password(PASSWORD)
    destination = os.path.join(session.root, "out")
    session.accept_folder_chooser(destination)
    result = os.path.join(destination, "hello", "hello.txt")
    session.wait_for(lambda: os.path.exists(result) and session.state().get("job") == "0", 60, "the decrypted file")
    expect(True, "a file chosen with Decrypt File… decrypts into the chosen folder")


def case_wrong_password(session):
    session.mark_first_launch_done()
    session.start_bus_monitor()
    session.start_tray("top")
    session.start_app()
    session.embedded_icon()

    encrypted = session.example()
    destination = os.path.join(session.root, "in")
    before = sorted(os.listdir(destination))
    session.hand_over(encrypted)
    session.answer_password("not the password")
    session.wait_for(lambda: session.state().get("popup_message") == WRONG_PASSWORD_TEXT, 10,
                     "the popup again with the wrong-password line")
    session.wait_for_popup_faded_in()
    session.screenshot("wrong-password")
    title = "Select a Folder in Which to Save Decrypted Data"
    expect(not session.window_exists(title), "no folder chooser for a wrong password")
    expect(session.state().get("popup") == "1" and session.state().get("popup_file") == "hello.fogwound",
           "the popup asks again for hello.fogwound")
    expect(sorted(os.listdir(destination)) == before, "nothing was created beside the file")
    expect("Decryption failed" not in session.notify_calls(), "no failure notification while the popup asks again")
    session.expect_soon(lambda: "Decryption failed" in session.state().get("tooltip", "")
                        and "hello.fogwound" in session.state().get("tooltip", ""), "the tooltip tells why")
    log(f"tooltip: {session.state().get('tooltip', '')}")

    # Escape leaves the error state; the next try starts clean and works.
    session.xdotool("key", "Escape")
    session.wait_for(lambda: session.state().get("popup") == "0", 10, "Escape to close the popup")
    # The closed popup's focus-out reaches the application a moment later and makes it
    # inactive, which closes any popup shown before then; a person opens the next file
    # after that moment.
    session.wait_for(lambda: session.state().get("app_active") == "0", 20, "the application to become inactive")
    session.hand_over(encrypted)
    fresh = session.wait_for_state(lambda state: state.get("popup") == "1", 15, "the password popup")
    expect(fresh.get("popup_message", "") == "", "a fresh popup shows no error")
    session.answer_password(PASSWORD)
    out = os.path.join(session.root, "out")
    session.accept_folder_chooser(out)
    result = os.path.join(out, "hello", "hello.txt")
    session.wait_for(lambda: os.path.exists(result) and session.state().get("job") == "0", 60, "the decrypted file")
    expect(True, "the right password then decrypts the file")

    # A file that does not exist: the error names it.
    missing = os.path.join(session.root, "in", "missing.fogwound")
    session.hand_over(missing)
    session.wait_for(lambda: session.state().get("state") == "2", 10, "the error icon")
    session.expect_soon(lambda: "File does not exist" in (session.status_line() or "")
                        and "missing.fogwound" in (session.status_line() or ""), "the error line names the file")
    log(f"error line: {session.status_line()}")


def install_decrypt_here(session):
    """The desktop's view of the installed application: "Decrypt Here" among the
    applications, and `unfogwinder` (its Exec) on the PATH."""
    applications = os.path.join(session.root, "share", "applications")
    os.makedirs(applications, exist_ok=True)
    shutil.copy(session.args.decrypt_here, applications)
    subprocess.run(["update-desktop-database", applications], check=True)
    bin_folder = os.path.join(session.root, "bin")
    os.makedirs(bin_folder, exist_ok=True)
    os.symlink(os.path.abspath(session.args.app), os.path.join(bin_folder, "unfogwinder"))
    session.env["PATH"] = bin_folder + os.pathsep + session.env.get("PATH", "")
    session.env["XDG_DATA_DIRS"] = os.path.join(session.root, "share") + os.pathsep + "/usr/share"
    return os.path.join(applications, os.path.basename(session.args.decrypt_here))


def launch_as_file_manager(session, desktop_file, path):
    log(f"Decrypt Here on {os.path.basename(path)}")
    # What it starts writes to the application's log (a pipe would stay open with it).
    with open(os.path.join(session.root, "unfogwinder.log"), "a") as output:
        result = subprocess.run(["gio", "launch", desktop_file, path], env=session.env, stdout=output,
                                stderr=subprocess.STDOUT, timeout=30)
    if result.returncode != 0:
        raise Failure(f"gio launch exited {result.returncode} (see the application's log)")


def decrypt_here_without_chooser(session, encrypted):
    """Types the password and waits for the result next to the file, failing as
    soon as a folder chooser shows."""
    title = "Select a Folder in Which to Save Decrypted Data"
    session.answer_password(PASSWORD)
    result = os.path.join(os.path.dirname(encrypted), "hello", "hello.txt")

    def landed():
        if session.state().get("modal") == "DestinationChooser" or session.window_exists(title):
            raise Failure("a folder chooser opened for Decrypt Here")
        return os.path.exists(result) and session.state().get("job") == "0"
    session.wait_for(landed, 60, "the decrypted file next to the encrypted one")
    session.wait_for(lambda: session.state().get("popup") == "0", 10, "the password popup to go")
    session.screenshot("decrypt-here")
    with open(result, encoding="utf-8") as file:
        expect("Hello from a .fogwound file" in file.read(), "the result next to the file is the example's")
    expect(not os.listdir(os.path.join(session.root, "out")), "nothing went anywhere else")


def case_decrypt_here(session):
    session.mark_first_launch_done()
    desktop_file = install_decrypt_here(session)
    session.start_tray("top")
    session.start_app()
    session.embedded_icon()
    encrypted = session.example()
    launch_as_file_manager(session, desktop_file, encrypted)
    decrypt_here_without_chooser(session, encrypted)
    expect(True, "Decrypt Here on a running instance decrypts next to the file without a chooser")


class StartedElsewhere:
    """The application as the desktop started it, stopped like the harness's own."""

    def __init__(self, pid):
        self.pid = pid
        self.returncode = None

    def poll(self):
        try:
            os.kill(self.pid, 0)
        except ProcessLookupError:
            self.returncode = 0
        return self.returncode

    def send_signal(self, number):
        try:
            os.kill(self.pid, number)
        except ProcessLookupError:
            pass

    def wait(self, timeout):
        deadline = time.time() + timeout
        while self.poll() is None:
            if time.time() > deadline:
                raise subprocess.TimeoutExpired("unfogwinder", timeout)
            time.sleep(0.05)
        return self.returncode

    def kill(self):
        self.send_signal(signal.SIGKILL)


def case_decrypt_here_first_start(session):
    session.mark_first_launch_done()
    desktop_file = install_decrypt_here(session)
    session.start_tray("top")
    encrypted = session.example()
    launch_as_file_manager(session, desktop_file, encrypted)
    # The instance's lock names its process.
    lock = glob.glob(os.path.join(session.env["XDG_RUNTIME_DIR"], "*.lock"))

    def started():
        nonlocal lock
        lock = glob.glob(os.path.join(session.env["XDG_RUNTIME_DIR"], "*.lock"))
        return bool(lock) and "icon_kind" in session.state()
    session.wait_for(started, 20, "the application started by Decrypt Here")
    with open(lock[0]) as file:
        session.app = StartedElsewhere(int(file.readline()))
    session.processes.append(session.app)
    decrypt_here_without_chooser(session, encrypted)
    expect(True, "Decrypt Here that starts the application decrypts next to the file without a chooser")


CASES = {
    "edge-top": lambda s: case_edge(s, "top"),
    "edge-bottom": lambda s: case_edge(s, "bottom"),
    "edge-left": lambda s: case_edge(s, "left"),
    "edge-right": lambda s: case_edge(s, "right"),
    "dark-panel": lambda s: case_panel_contrast(s, True),
    "light-panel": lambda s: case_panel_contrast(s, False),
    "first-click": case_first_click,
    "handover-menu-open": case_handover_menu_open,
    "no-tray": case_no_tray,
    "sigterm-no-tray": case_sigterm_no_tray,
    "sigterm-chooser-open": case_sigterm_chooser_open,
    "decrypt-file-menu": case_decrypt_file_menu,
    "wrong-password": case_wrong_password,
    "decrypt-here": case_decrypt_here,
    "decrypt-here-first-start": case_decrypt_here_first_start,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--case", choices=sorted(CASES), required=True)
    parser.add_argument("--app", required=True)
    parser.add_argument("--examples", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--decrypt-here", required=True, help="the Decrypt Here desktop file")
    args = parser.parse_args()
    args.mode = args.case
    if tools_missing(("Xvfb", "xdotool", "convert", "dbus-daemon", "dbus-monitor", "trayer", "gio",
                      "update-desktop-database")):
        return 1
    return run_session(DesktopSession(args), CASES[args.case])


if __name__ == "__main__":
    sys.exit(main())
