#!/usr/bin/env python3
"""End-to-end test of the preferences window under Xvfb, driven as a person would.

Reuses the tray test's session (tests/e2e/tray_e2e.py: private X server, session
bus, temporary HOME and XDG folders, the application's introspection file). The
application runs with its own status window; Preferences is opened from the
status menu with the keyboard, every control is clicked with xdotool at the
place the window reports for it (UNFOGWINDER_TEST_PREFERENCES_STATE), folders
are typed into the folder chooser, and the outcome is read back from the
settings file and the autostart entry. Screenshots of the window in both
location modes go to the artifacts folder.

  preferences_e2e.py --app PATH --launcher PATH --artifacts DIR --work DIR
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tray_e2e import Failure, Session, expect, log, run_session, tools_missing  # noqa: E402

CHOOSER_TITLE = "Select a Folder"
WINDOW_TITLE = "Unfogwinder Preferences"
LAUNCHER_IDENTIFIER = "org.unfogwinder.UnfogwinderLaunchAtLogin"


class PreferencesSession(Session):
    def prefs(self):
        """The window's controls: name -> (visible, checked, x, y, w, h), plus rows and texts."""
        values = {}
        hints = {}
        values["hints"] = hints
        try:
            with open(self.env["UNFOGWINDER_TEST_PREFERENCES_STATE"], encoding="utf-8") as file:
                lines = file.read().splitlines()
        except FileNotFoundError:
            return values
        for line in lines:
            fields = line.split(" ")
            if fields[0] == "event":
                values["event"] = fields[1]
                values["sequence"] = int(fields[2])
            elif fields[0].endswith(".hint") and len(fields) == 3:
                hints[fields[0][:-len(".hint")]] = (int(fields[1]), int(fields[2]))
            elif fields[0] in ("focus", "animating", "input_during_animation"):
                values[fields[0]] = " ".join(fields[1:])
            elif fields[0].endswith(".name") or fields[0].endswith(".icon"):
                values[fields[0]] = " ".join(fields[1:])
            elif len(fields) == 7:
                values[fields[0]] = tuple(int(v) for v in fields[1:])
        values["rows"] = len([k for k in values if re.fullmatch(r"row\d+", k)])
        return values

    def focused_control(self):
        return self.prefs().get("focus")

    def animating(self):
        return self.prefs().get("animating") == "1"

    def sequence(self):
        return self.prefs().get("sequence", 0)

    def click(self, name, wait_for_change=True):
        control = self.prefs().get(name)
        if control is None or not control[0]:
            raise Failure(f"{name} is not shown: {self.prefs()}")
        _, _, x, y, w, h = control
        # On the box or the button itself, as a person aims.
        target_x = x + min(10, w // 2)
        target_y = y + h // 2
        before = self.sequence()
        log(f"clicking {name} at {target_x},{target_y}")
        self.xdotool("mousemove", str(target_x), str(target_y))
        # A person's pointer rests on the control before the click. Input pacing,
        # no verdict follows it: what follows waits for the window's answer.
        time.sleep(0.15)
        self.xdotool("click", "1")
        if wait_for_change:
            # Animations end before the state is written.
            self.wait_for(lambda: self.sequence() > before, 10, f"the window to take the click on {name}")

    def open_preferences(self):
        self.open_menu()
        # Down to the second item ("Preferences…"), then choose it.
        # The open menu has the keyboard; keys arrive in order.
        self.xdotool("key", "Down")
        self.xdotool("key", "Down")
        self.xdotool("key", "Return")
        self.wait_for(lambda: self.prefs().get("event") == "show" and self.prefs()["window"][0] == 1, 15,
                      "the preferences window")
        self.wait_for(lambda: self.state().get("active_window") == "PreferencesWindow", 15,
                      "the preferences window to take the keyboard")

    def choose_folder(self, folder, try_root_first=False):
        rows = self.prefs()["rows"]
        chooser_title = getattr(self, "chooser_title", CHOOSER_TITLE)
        self.wait_for_chooser(chooser_title)
        if try_root_first:
            # The root can be browsed but is no destination: choosing it keeps the chooser open.
            self.type_text("/")
            # The name completion lists the root's folders, system folders greyed out.
            self.wait_for(lambda: self.state().get("active_popup") != "", 15, "the name completion's list")
            time.sleep(0.3)  # only for the picture: the list paints its rows; no verdict reads the screen
            self.screenshot("chooser-root")
            self.xdotool("key", "Escape")  # closes the completion list only
            self.wait_for(lambda: self.state().get("active_popup") == "", 10, "the completion list to close")
            expect(self.window_exists(chooser_title), "the chooser is still open")
            self.xdotool("key", "Return")
            # The chooser's note says when it refuses (the English texts: this case runs in English).
            self.wait_for(lambda: "holds other folders" in self.state().get("modal_note", ""), 15,
                          "the chooser to refuse the root")
            expect(self.window_exists(chooser_title), "choosing the root keeps the chooser open")
            self.xdotool("key", "ctrl+a")
            self.xdotool("key", "BackSpace")
            # A typed system folder is refused aloud, and the chooser stays open.
            self.type_text("/usr/share")
            self.xdotool("key", "Return")
            self.wait_for(lambda: self.state().get("active_popup") == ""
                          or "cannot be chosen" in self.state().get("modal_note", ""), 10,
                          "the first Return to be taken")
            if "cannot be chosen" not in self.state().get("modal_note", ""):
                self.xdotool("key", "Return")  # the completer's list took the first Return
            self.wait_for(lambda: "cannot be chosen" in self.state().get("modal_note", ""), 15,
                          "the chooser to refuse the system folder")
            expect(self.window_exists(chooser_title), "a typed system folder keeps the chooser open")
            self.screenshot("chooser-refused")
            self.xdotool("key", "ctrl+a")
            self.xdotool("key", "BackSpace")
        self.type_text(folder)
        self.confirm_chooser(chooser_title)
        self.wait_for(lambda: self.prefs().get("event") == "addFolder" and self.prefs()["rows"] >= max(rows, 1), 10,
                      "the new folder row")

    def wait_for_chooser(self, chooser_title):
        """Until the folder chooser is up and its name field takes the keys."""
        self.wait_for(lambda: self.window_exists(chooser_title), 15, "the folder chooser")
        self.wait_for(lambda: self.state().get("modal") == "FolderChooserDialog", 15, "the chooser to be modal")
        self.wait_for_focus("fileNameEdit", "the chooser's name field to have the focus")

    def window_titles(self, pattern):
        """Both title properties (WM_NAME and _NET_WM_NAME) of the visible windows whose name matches."""
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", pattern], env=self.env,
                               capture_output=True, text=True).stdout.split()
        titles = []
        for window in found:
            for prop in ("WM_NAME", "_NET_WM_NAME"):
                output = subprocess.run(["xprop", "-id", window, prop], env=self.env, capture_output=True,
                                        text=True).stdout
                match = re.search(r'= "(.*)"', output)
                if match:
                    titles.append(match.group(1))
        return titles

    def window_screenshot(self, name):
        """The whole screen, and the preferences window cut out of it."""
        self.xdotool("mousemove", "5", "795")  # the pointer out of the picture
        time.sleep(0.3)  # only for the picture: hover highlights fade; no verdict reads the screen
        self.screenshot(name)
        full = os.path.join(self.args.artifacts, f"{self.args.mode}-{name}.png")
        _, _, x, y, w, h = self.prefs()["window"]
        cut = os.path.join(self.args.artifacts, f"{self.args.mode}-{name}-window.png")
        subprocess.run(["convert", full, "-crop", f"{w}x{h}+{x}+{y}", "+repage", cut], check=True)
        log(f"window screenshot {cut}")

    def settings(self):
        """The settings file as the application wrote it: key -> raw text."""
        path = os.path.join(self.env["XDG_CONFIG_HOME"], "unfogwinder", "unfogwinder.conf")
        values = {}
        with open(path, encoding="utf-8") as file:
            for line in file:
                if "=" in line and not line.startswith("["):
                    key, value = line.rstrip("\n").split("=", 1)
                    values[key.strip()] = value.strip()
        return values


def check_layout(session, mode):
    """Nothing clipped, controls inside the window, rows aligned with the list."""
    prefs = session.prefs()
    _, _, wx, wy, ww, wh = prefs["window"]
    for name, control in prefs.items():
        if not isinstance(control, tuple) or name == "window" or not control[0]:
            continue
        _, _, x, y, w, h = control
        if name.startswith("row"):
            continue
        expect(wx <= x and x + w <= wx + ww and wy <= y and y + h <= wy + wh, f"{mode}: {name} lies inside the window")
    if prefs["scrollView"][0]:
        # The rows fill the list's width and sit one under the other, each at least 30 pixels high and as
        # tall as its buttons need; the list is as tall as its rows (plus its frame).
        _, _, sx, sy, sw, sh = prefs["scrollView"]
        y = sy + 1
        for index in range(prefs["rows"]):
            _, _, rx, ry, rw, rh = prefs[f"row{index}"]
            expect(rx == sx + 1 and rw == sw - 2, f"{mode}: row {index} fills the list's width ({rx},{rw} in {sx},{sw})")
            expect(ry == y, f"{mode}: row {index} sits under the one above ({ry}, expected {y})")
            expect(rh >= 30, f"{mode}: row {index} is at least 30 high ({rh})")
            for button in ("plusButton", "minusButton"):
                control = prefs.get(f"row{index}.{button}")
                if control and control[0]:
                    _, _, bx, by, bw, bh = control
                    expect(ry <= by and by + bh <= ry + rh and rx <= bx and bx + bw <= rx + rw,
                           f"{mode}: row {index}'s {button} lies inside its row")
            y += rh
        expect(sh == y - sy + 1, f"{mode}: the list is as tall as its rows ({sh}, rows end at {y})")


# Top-level folders that the chooser refuses, with everything below them.
SYSTEM_FOLDERS = {"bin", "boot", "dev", "etc", "lib", "lib32", "lib64", "libx32", "proc", "root", "run",
                  "sbin", "srv", "sys", "tmp", "usr", "var"}


def choosable(path, home):
    """Whether the application, whose home is `home`, lets a user pick `path`."""
    path = os.path.normpath(os.path.abspath(path))
    home = os.path.normpath(home or "/")
    if home != "/" and (path == home or path.startswith(home + os.sep)):
        return True  # the home folder is always offered, also under /root or /tmp
    parts = path.split(os.sep)
    return not (len(parts) > 1 and (parts[1] in SYSTEM_FOLDERS or parts[1].startswith(".")))


def make_choosable_folder(work, app_home):
    """A scratch folder the chooser lets a user pick: the work folder, else the application's
    home, else "/" (the build tree itself may lie under /tmp, which the chooser refuses unless
    it is the application's home)."""
    for base in (work, app_home, "/"):
        if base and choosable(os.path.join(base, "x"), app_home):
            try:
                return tempfile.mkdtemp(prefix="ufw-folders-", dir=base)
            except OSError:
                continue
    raise SystemExit("no folder the chooser accepts can be made here")


def run(session, args):
    place = make_choosable_folder(args.work, session.env["HOME"])
    session.granted_folders = place
    first = os.path.join(place, "Encrypted")
    second = os.path.join(place, "Applications")  # a folder named Applications outside the system folders is fine
    os.makedirs(first)
    os.makedirs(second)
    session.env["UNFOGWINDER_TEST_PREFERENCES_STATE"] = os.path.join(session.root, "prefs.txt")
    # No launcher path given: the application, run from the build tree as "make run" does, finds the
    # launcher where the build put it.
    session.env.pop("UNFOGWINDER_LAUNCHER_PATH", None)
    session.start_app({"UNFOGWINDER_STATUS_ITEM": "window"})

    session.open_preferences()
    titles = session.window_titles(WINDOW_TITLE)
    log(f"window titles: {titles}")
    expect(titles and all(title == WINDOW_TITLE for title in titles),
           f"the window is titled {WINDOW_TITLE!r}, the name only once ({titles})")
    prefs = session.prefs()
    expect(prefs["alwaysAskRadioButton"][1] == 1 and prefs["sourceFolderRadioButton"][1] == 0,
           "a first start asks for every destination")
    expect(prefs["scrollView"][0] == 0 and prefs["moveToTrashOnlyAfterDecryptionCheckBox"][0] == 0,
           "no folder list and no Trash box yet")
    height_short = prefs["window"][5]
    top = prefs["window"][3]

    # Launch at login: the autostart entry appears and runs the launcher.
    session.click("launchAtLoginCheckBox")
    entry = os.path.join(session.env["XDG_CONFIG_HOME"], "autostart", LAUNCHER_IDENTIFIER + ".desktop")
    expect(session.prefs()["launchAtLoginCheckBox"][1] == 1, "the launch box is on")
    expect(os.path.exists(entry), "the autostart entry exists")
    with open(entry, encoding="utf-8") as file:
        text = file.read()
    exec_line = re.search(r"^Exec=(.*)$", text, re.M)
    expect(exec_line is not None and exec_line.group(1).strip('"') == os.path.realpath(args.launcher),
           f"the autostart entry runs the login launcher of the build tree ({exec_line and exec_line.group(1)})")

    # Deletion on, then Trash on: the window grows at its bottom edge.
    session.click("deleteFogwoundFileAfterDecryptionCheckBox")
    prefs = session.prefs()
    expect(prefs["moveToTrashOnlyAfterDecryptionCheckBox"][0] == 1, "the Trash box shows once deletion is on")
    expect(prefs["window"][5] == height_short + 25 and prefs["window"][3] == top,
           "the window grew by one row at the bottom, its top stayed")
    session.click("moveToTrashOnlyAfterDecryptionCheckBox")
    expect(session.prefs()["moveToTrashOnlyAfterDecryptionCheckBox"][1] == 1, "the Trash box is on")
    check_layout(session, "always-ask")
    session.window_screenshot("always-ask")

    # Source folder: the list with its add row.
    session.click("sourceFolderRadioButton")
    prefs = session.prefs()
    expect(prefs["sourceFolderRadioButton"][1] == 1 and prefs["alwaysAskRadioButton"][1] == 0,
           "source folder is chosen")
    expect(prefs["rows"] == 1 and "row0.name" not in prefs, "an empty list shows the add row")
    expect(prefs["scrollView"][0] == 1, "the folder list shows")

    # Two folders through the chooser.
    session.click("row0.plusButton", wait_for_change=False)
    session.choose_folder(first, try_root_first=True)
    expect(session.prefs().get("row0.name") == "Encrypted", "the first folder shows by its name")
    session.click("row0.plusButton", wait_for_change=False)
    session.choose_folder(second)
    prefs = session.prefs()
    expect(prefs["rows"] == 2 and prefs.get("row1.name") == "Applications", "the second folder is appended")
    expect(prefs["row0.plusButton"][0] == 0 and prefs["row1.plusButton"][0] == 1, "only the last row has a plus")
    expect(prefs["row0.icon"] == "folder" and prefs["row1.icon"] == "folder", "both rows show a folder icon")
    expect(prefs["window"][3] == top, "the top edge stayed where it was")
    check_layout(session, "source-folder")
    session.window_screenshot("source-folder")

    # Remove the first one.
    session.click("row0.minusButton")
    prefs = session.prefs()
    expect(prefs["rows"] == 1 and prefs.get("row0.name") == "Applications", "the first folder is gone")
    expect(prefs["row0.plusButton"][0] == 1, "the remaining row has the plus button")
    check_layout(session, "after-remove")
    session.window_screenshot("source-folder-one")

    # The help sheet opens on the question button and closes again.
    session.click("haveSpecificallyUnfogwinderBoxQuestionButton", wait_for_change=False)
    session.wait_for(lambda: session.window_exists("^Help$"), 10, "the help sheet")
    session.wait_for(lambda: session.state().get("active_window", "").startswith("questionButton"), 10,
                     "the help sheet to take the keyboard")
    session.screenshot("help-sheet")
    session.xdotool("key", "Return")
    session.wait_for(lambda: not session.window_exists("^Help$"), 10, "the help sheet to close")

    # Close with the keyboard.
    session.xdotool("key", "ctrl+w")
    session.wait_for(lambda: session.prefs().get("event") == "close", 10, "the window to close")

    settings = session.settings()
    log(f"settings: {settings}")
    expect(settings.get("OvDeleteAfterDecryptionUserDefault") == "true", "deletion after decryption is stored")
    expect(settings.get("OvMoveToTrashAfterDecryptionUserDefault") == "true", "moving to the Trash is stored")
    expect(settings.get("OvAlwaysAskUserDefault") == "false", "source folder is stored")
    cli = args.cli
    if cli:
        listing = subprocess.run([cli, "defaults", "read", "OvBookmarkDataArrayUserDefault"], env=session.env,
                                 capture_output=True, text=True, check=True).stdout
        log(f"bookmarks: {listing.strip()}")
        expect(second in listing and first not in listing, "exactly the remaining folder is granted")
    expect(os.path.exists(entry), "the autostart entry is still there")

    # Opened again: the stored state comes back; always-ask and closing erase the folders.
    session.open_preferences()
    prefs = session.prefs()
    expect(prefs["sourceFolderRadioButton"][1] == 1 and prefs["rows"] == 1, "reopened with the folder list")
    expect(prefs["launchAtLoginCheckBox"][1] == 1 and prefs["moveToTrashOnlyAfterDecryptionCheckBox"][1] == 1,
           "reopened with the boxes as they were left")
    session.click("alwaysAskRadioButton")
    expect(session.prefs()["scrollView"][0] == 0, "always-ask hides the list")
    session.xdotool("key", "Escape")
    session.wait_for(lambda: session.prefs().get("event") == "close", 10, "the window to close")
    if cli:
        listing = subprocess.run([cli, "defaults", "read", "OvBookmarkDataArrayUserDefault"], env=session.env,
                                 capture_output=True, text=True).stdout
        expect(second not in listing, "closing in always-ask erased the granted folders")
    expect(session.settings().get("OvAlwaysAskUserDefault") == "true", "always-ask is stored")


def check_texts_fit(session, mode):
    """Every shown text control is at least as large as its size hint says its text needs."""
    prefs = session.prefs()
    checked = 0
    for name, control in prefs.items():
        hint = prefs["hints"].get(name)
        if not isinstance(control, tuple) or len(control) != 6 or hint is None or not control[0]:
            continue
        checked += 1
        expect(hint[0] <= control[4] and hint[1] <= control[5],
               f"{mode}: {name} shows its whole text (needs {hint[0]}x{hint[1]}, has {control[4]}x{control[5]})")
    expect(checked >= 6, f"{mode}: the texts of the window were checked ({checked})")


def run_large_font(session, args):
    """The window at 1.6 times the font size: nothing cut off, in both location modes."""
    place = make_choosable_folder(args.work, session.env["HOME"])
    session.granted_folders = place
    folder = os.path.join(place, "Encrypted")
    os.makedirs(folder)
    session.env["UNFOGWINDER_TEST_PREFERENCES_STATE"] = os.path.join(session.root, "prefs.txt")
    # Fonts only: 1.6 times the 96 dots per inch that point sizes are rendered at, with no scaling
    # of the rest of the interface.
    session.start_app({"UNFOGWINDER_STATUS_ITEM": "window", "QT_FONT_DPI": str(round(96 * args.font_scale)),
                       "QT_ENABLE_HIGHDPI_SCALING": "0"})
    session.open_preferences()
    session.click("deleteFogwoundFileAfterDecryptionCheckBox")
    check_layout(session, "large-font-always-ask")
    check_texts_fit(session, "large-font-always-ask")
    session.window_screenshot("always-ask")
    session.click("sourceFolderRadioButton")
    session.click("row0.plusButton", wait_for_change=False)
    session.choose_folder(folder)
    check_layout(session, "large-font-source-folder")
    check_texts_fit(session, "large-font-source-folder")
    session.window_screenshot("source-folder")
    session.click("locationOfLabel", wait_for_change=False)  # the keyboard back to the window
    session.wait_for(lambda: session.state().get("active_window") == "PreferencesWindow", 15,
                     "the preferences window to take the keyboard")
    session.xdotool("key", "ctrl+w")
    session.wait_for(lambda: session.prefs().get("event") == "close", 10, "the window to close")


def run_keyboard(session, args):
    """The window from the keyboard only, with every key sent while a section or a row still opens or
    closes (the animations run ten times slower, so that the keys surely land in the middle of them):
    nothing typed may be lost or land elsewhere."""
    place = make_choosable_folder(args.work, session.env["HOME"])
    session.granted_folders = place
    first = os.path.join(place, "Kept")
    second = os.path.join(place, "Removed")
    os.makedirs(first)
    os.makedirs(second)
    session.env["UNFOGWINDER_TEST_PREFERENCES_STATE"] = os.path.join(session.root, "prefs.txt")
    session.start_app({"UNFOGWINDER_STATUS_ITEM": "window", "UNFOGWINDER_TEST_ANIMATION_SLOWDOWN": "10"})
    session.open_preferences()
    session.wait_for(lambda: session.focused_control() == "launchAtLoginCheckBox", 10, "the focus on the first box")

    def keys(*names):
        # One burst, as fast as a person types: all of it while the change it starts runs.
        session.xdotool("key", "--delay", "40", *names)

    def bookmarks():
        return subprocess.run([args.cli, "defaults", "read", "OvBookmarkDataArrayUserDefault"], env=session.env,
                              capture_output=True, text=True).stdout

    # Deletion on, and at once the Trash box that is still opening below it.
    keys("Tab", "space", "Tab", "space")
    session.wait_for(lambda: session.settings().get("OvMoveToTrashAfterDecryptionUserDefault") == "true", 10,
                     "the Trash box switched on while it opened")
    expect(session.settings().get("OvDeleteAfterDecryptionUserDefault") == "true", "deletion is on")

    # The location option: source folder, back, and source folder again, while the list opens and closes.
    keys("Tab", "Down", "Up", "Down")
    session.wait_for(lambda: session.prefs().get("scrollView", (0,))[0] == 1 and not session.animating(), 10,
                     "the folder list")
    expect(session.settings().get("OvAlwaysAskUserDefault") == "false", "source folder is stored after the last key")
    expect(session.prefs()["sourceFolderRadioButton"][1] == 1, "the source-folder button is on")

    # The first folder: the chooser from the add row's plus (behind the help button in Tab order).
    keys("Tab", "Tab", "space")
    type_into_chooser(session, first)
    # The rows cross-fade: the new row's plus already has the keyboard and opens the chooser again.
    keys("space")
    type_into_chooser(session, second)
    # The second row opens: back to its minus and remove it before it is fully there.
    keys("shift+Tab", "space")
    session.wait_for(lambda: session.prefs().get("event") == "removeFolder" and not session.animating(), 10,
                     "the second row to go")
    prefs = session.prefs()
    expect(prefs["rows"] == 1 and prefs.get("row0.name") == "Kept", f"the first folder stayed alone ({prefs})")
    listing = bookmarks()
    expect(first in listing and second not in listing, f"exactly the first folder is granted ({listing.strip()})")

    # Back to the radio buttons, always-ask, and close with Escape while the list still closes.
    keys("shift+Tab", "shift+Tab", "Up", "Escape")
    session.wait_for(lambda: session.prefs().get("event") == "close", 10, "the window to close")
    expect(session.settings().get("OvAlwaysAskUserDefault") == "true", "always-ask is stored")
    expect(first not in bookmarks(), "closing in always-ask erased the granted folders")
    log(f"inputs that arrived during an animation: {session.prefs().get('input_during_animation')}")


def type_into_chooser(session, folder):
    """Types `folder` into the open folder chooser and confirms it; returns as soon as it has gone."""
    chooser_title = getattr(session, "chooser_title", CHOOSER_TITLE)
    session.wait_for_chooser(chooser_title)  # its name field takes the keys only once shown
    session.type_text(folder)
    session.confirm_chooser(chooser_title)
    # The keyboard comes back to the window once the X server has moved the focus
    # there; keys sent before that reach no window. (The row still cross-fades.)
    session.wait_for(lambda: session.state().get("active_window") == "PreferencesWindow", 15,
                     "the preferences window to have the keyboard again")


def run_survey(session, args):
    """Not a test: the window in each of its states, as screenshots and as the state
    file's geometry (artifacts), so that two builds can be compared side by side."""
    place = make_choosable_folder(args.work, session.env["HOME"])
    session.granted_folders = place
    folders = [os.path.join(place, name) for name in ("Encrypted", "Archive", "Received")]
    for folder in folders:
        os.makedirs(folder)
    session.env["UNFOGWINDER_TEST_PREFERENCES_STATE"] = os.path.join(session.root, "prefs.txt")
    extra = {"UNFOGWINDER_STATUS_ITEM": "window"}
    if args.font_scale != 1.0:
        extra.update({"QT_FONT_DPI": str(round(96 * args.font_scale)), "QT_ENABLE_HIGHDPI_SCALING": "0"})
    if args.language == "de":
        session.chooser_title = "^Ordner ausw"
    if args.language != "en":
        extra.update({"LANGUAGE": args.language, "LANG": f"{args.language}_DE.UTF-8"})
    session.start_app(extra)
    session.open_preferences()

    def record(state):
        session.window_screenshot(state)
        with open(session.env["UNFOGWINDER_TEST_PREFERENCES_STATE"], encoding="utf-8") as source:
            text = source.read()
        with open(os.path.join(args.artifacts, f"{args.mode}-{state}.txt"), "w", encoding="utf-8") as target:
            target.write(text)

    record("collapsed")
    session.click("deleteFogwoundFileAfterDecryptionCheckBox")
    record("delete-on")
    session.click("deleteFogwoundFileAfterDecryptionCheckBox")
    session.click("sourceFolderRadioButton")
    record("rows-0")
    for count, folder in enumerate(folders, start=1):
        session.click(f"row{max(0, count - 2)}.plusButton", wait_for_change=False)
        session.choose_folder(folder)
        if count in (1, 3):
            record(f"rows-{count}")
    session.click("alwaysAskRadioButton")
    record("ask-again")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--launcher", required=True)
    parser.add_argument("--cli")
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--work", required=True,
                        help="scratch folder outside /tmp (the folder chooser refuses folders under /tmp)")
    parser.add_argument("--font-scale", type=float, default=1.0,
                        help="run the large-font case at this multiple of the font size")
    parser.add_argument("--keyboard", action="store_true", help="the keyboard-only case, keys during animations")
    parser.add_argument("--survey", action="store_true",
                        help="no test: screenshots and geometry of every state, for comparing builds")
    parser.add_argument("--label", default="now", help="with --survey: names the build in the file names")
    parser.add_argument("--language", default="en", help="with --survey: the language to show (en, de)")
    args = parser.parse_args()
    args.work = os.path.abspath(args.work)
    args.mode = "preferences" if args.font_scale == 1.0 else f"preferences-font-{args.font_scale:g}"
    if args.keyboard:
        args.mode = "preferences-keyboard"
    if args.survey:
        args.mode = f"survey-{args.label}-{args.language}-font-{args.font_scale:g}"
    if tools_missing(("Xvfb", "xdotool", "convert", "dbus-daemon")):
        return 1
    os.makedirs(args.artifacts, exist_ok=True)
    os.makedirs(args.work, exist_ok=True)
    session = PreferencesSession(args)
    try:
        if args.survey:
            return run_session(session, lambda session: run_survey(session, args))
        if args.keyboard:
            return run_session(session, lambda session: run_keyboard(session, args))
        if args.font_scale != 1.0:
            return run_session(session, lambda session: run_large_font(session, args))
        return run_session(session, lambda session: run(session, args))
    finally:
        if getattr(session, "granted_folders", None):
            shutil.rmtree(session.granted_folders, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
