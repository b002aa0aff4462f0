#!/usr/bin/env python3
"""End-to-end test of the tray application under Xvfb, driven as a person would.

A private X server (Xvfb), a private session bus and, for the tray icon, a tray
(trayer); temporary HOME and XDG folders. The application is started, files are
handed to it by a second `unfogwinder FILE` (as a file manager does) or dropped
on its status window with a real XDND drag (tests/e2e/XdndDropHelper.cpp, moved
by xdotool), passwords are typed into the popup with xdotool, the folder chooser
is answered from the keyboard, and results are checked on disk. The application's
state (icon state, menu items as the QMenu shows them, popup geometry) is read
from its test-only introspection file (UNFOGWINDER_TEST_STATE_FILE); the longest
GUI-thread stall during a job comes from its heartbeat log
(UNFOGWINDER_TEST_STALL_LOG). dbus-monitor records the desktop notification the
application sends after a success. Screenshots (of Xvfb's frame buffer file) go to the
artifacts folder.

  tray_e2e.py --mode button|window --app PATH --drop-helper PATH --examples DIR --artifacts DIR
"""

import argparse
import hashlib
import io
import os
import re
import shutil
import signal
import subprocess
import sys
import tarfile
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from test_waits import DEFAULT_TIMEOUT, ReadingHold, wait_until  # noqa: E402

PASSWORD = "fogwinder-example"  # the published password of the bundled examples
BIG_PASSWORD = "large fixture password"
BIG_LARGE_FILE_SIZE = 400 * 1000 * 1000
BIG_SMALL_FILE_COUNT = 20000
BIG_SMALL_FILE_SIZE = 5000
BIG_SIZE = BIG_LARGE_FILE_SIZE + BIG_SMALL_FILE_COUNT * BIG_SMALL_FILE_SIZE
# Work done on the GUI thread during the 500 MB job would stall it for seconds; a
# busy machine (the suite runs in parallel) can delay a quiet timer by a few hundred
# milliseconds. The measured gap is kept in the artifacts (about 15 ms when quiet).
STALL_LIMIT_MS = 1000
SCREEN_WIDTH = 1280
SCREEN_HEIGHT = 800


class Failure(Exception):
    pass


def log(message):
    stamp = time.strftime("%H:%M:%S") + f".{int(time.time() * 1000) % 1000:03d}"
    print(f"[tray-e2e {stamp}] {message}", flush=True)


def rect_of(value):
    """(x, y, w, h) of a rectangle as the state file writes it."""
    return tuple(int(v) for v in value.split())


def trayer_command(edge, align, width, height, tint, transparent=True, partial_strut=False):
    """trayer's command line for an XEmbed tray panel along `edge`, `width` by
    `height` pixels, tinted `tint` (0xRRGGBB) where it is transparent."""
    command = ["trayer", "--edge", edge, "--align", align, "--widthtype", "pixel", "--width", str(width),
               "--heighttype", "pixel", "--height", str(height), "--SetDockType", "true"]
    if partial_strut:
        command += ["--SetPartialStrut", "true"]
    command += ["--transparent", "true", "--alpha", "0"] if transparent else ["--transparent", "false"]
    return command + ["--tint", tint]


class Session:
    def __init__(self, args):
        self.args = args
        self.root = tempfile.mkdtemp(prefix="ufw-tray-e2e-")
        self.processes = []
        self.env = dict(os.environ)
        for name in ("home", "config", "data", "cache", "state", "runtime", "in", "out"):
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
            "UNFOGWINDER_TEST_STATE_FILE": os.path.join(self.root, "state.txt"),
            "UNFOGWINDER_TEST_STALL_LOG": os.path.join(self.root, "stalls.txt"),
        })
        # Jobs run freely until a case engages the hold.
        self.hold = ReadingHold(self.root)
        self.env.update(self.hold.env())
        for name in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "QT_QPA_PLATFORMTHEME", "SESSION_MANAGER"):
            self.env.pop(name, None)
        self.app = None

    # ---- processes ----

    def spawn(self, command, **kwargs):
        process = subprocess.Popen(command, env=self.env, **kwargs)
        self.processes.append(process)
        return process

    def start_x(self):
        read_end, write_end = os.pipe()
        # The screen also lives in a file, so screenshots need no X request (a
        # grabbing screenshot tool would stall the application being measured).
        self.framebuffer = os.path.join(self.root, "framebuffer")
        os.makedirs(self.framebuffer, exist_ok=True)
        self.spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{SCREEN_WIDTH}x{SCREEN_HEIGHT}x24", "-nolisten", "tcp",
                    "-noreset", "-fbdir", self.framebuffer], pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        deadline = time.time() + DEFAULT_TIMEOUT
        while not number.endswith(b"\n") and time.time() < deadline:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if not number.strip():
            raise Failure("Xvfb did not start")
        self.env["DISPLAY"] = ":" + number.decode().strip()
        log(f"X server on {self.env['DISPLAY']}")

    def start_bus(self):
        output = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
                                env=self.env, capture_output=True, text=True, check=True).stdout.split()
        self.env["DBUS_SESSION_BUS_ADDRESS"] = output[0]
        self.bus_pid = int(output[1])

    def start_bus_monitor(self):
        """Records the calls to the notification server (none runs on this bus)."""
        self.bus_log_path = os.path.join(self.root, "notifications.log")
        self.bus_log = open(self.bus_log_path, "w")
        self.spawn(["dbus-monitor", "--session", "interface='org.freedesktop.Notifications',member='Notify'"],
                   stdout=self.bus_log, stderr=subprocess.DEVNULL)
        # A monitor gives up its bus name once it monitors.
        self.wait_for(lambda: "member=NameLost" in self.notify_calls(), 20, "dbus-monitor to start monitoring")

    def notify_calls(self):
        self.bus_log.flush()
        with open(self.bus_log_path, encoding="utf-8", errors="replace") as file:
            return file.read()

    def start_tray(self, edge="top", dark=False):
        """A panel with an XEmbed tray along `edge` (top, bottom, left or right),
        in the theme's colours or, `dark`, tinted #303030."""
        along = "right" if edge in ("top", "bottom") else "center"
        self.tray = self.spawn(trayer_command(edge, along, 160, 28, "0x303030", transparent=dark),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # The tray owns _NET_SYSTEM_TRAY_S0 once it runs.
        self.wait_for(lambda: subprocess.run(["xdotool", "search", "--class", "trayer"], env=self.env,
                                             capture_output=True).returncode == 0, 10, "the tray")

    def start_app(self, extra_env=None):
        env = dict(self.env)
        env.update(extra_env or {})
        if os.path.exists(self.env["UNFOGWINDER_TEST_STATE_FILE"]):
            os.remove(self.env["UNFOGWINDER_TEST_STATE_FILE"])
        self.app_log = open(os.path.join(self.root, "unfogwinder.log"), "a")
        self.app = subprocess.Popen([self.args.app], env=env, stdout=self.app_log, stderr=subprocess.STDOUT)
        self.processes.append(self.app)
        self.wait_for(lambda: "icon_kind" in self.state(), 20, "the status icon")
        log(f"application up, icon {self.state()['icon_kind']} at {self.state().get('icon')}")

    def mark_first_launch_done(self):
        """The settings of a user who has seen the first-launch hint before."""
        folder = os.path.join(self.env["XDG_CONFIG_HOME"], "unfogwinder")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "unfogwinder.conf"), "w") as file:
            file.write("[General]\nOvFirstLaunchDoneUserDefault=true\n")

    def example(self, name="hello.fogwound"):
        """A copy of a bundled example in the session's input folder."""
        path = os.path.join(self.root, "in", name)
        shutil.copy(os.path.join(self.args.examples, name), path)
        return path

    def hand_over(self, path):
        """A second start with the file, as a file manager's "Open With" does."""
        log(f"handing over {os.path.basename(path)}")
        result = subprocess.run([self.args.app, path], env=self.env, capture_output=True, text=True, timeout=30)
        if result.returncode != 0:
            raise Failure(f"second start exited {result.returncode}: {result.stderr}")

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
        if getattr(self, "bus_pid", None):
            try:
                os.kill(self.bus_pid, signal.SIGTERM)
            except ProcessLookupError:
                pass

    # ---- reading the application ----

    def state(self):
        path = self.env["UNFOGWINDER_TEST_STATE_FILE"]
        values = {"menu": []}
        try:
            with open(path, encoding="utf-8") as file:
                lines = file.read().splitlines()
        except FileNotFoundError:
            return {}
        in_menu = False
        for line in lines:
            if in_menu:
                values["menu"].append(line)
            elif line == "menu:":
                in_menu = True
            elif "=" in line:
                key, value = line.split("=", 1)
                values[key] = value
        return values

    def status_line(self):
        menu = self.state().get("menu", [])
        if not menu:
            return None
        fields = menu[0].split("\t")
        if len(fields) == 3 and int(fields[1]) >= 233:
            return fields[0]
        return None

    def menu_item(self, title):
        for line in self.state().get("menu", []):
            fields = line.split("\t")
            if fields[0] == title:
                return fields
        return None

    def wait_for(self, predicate, timeout, what):
        """Polls `predicate` for up to `timeout` seconds (at least a minute: the
        deadline only ends a wait that failed; one that succeeds ends at once)."""
        def holds():
            if predicate():
                return True
            if self.app is not None and self.app.poll() is not None:
                raise Failure(f"the application exited ({self.app.returncode}) while waiting for {what}")
            return False
        started = time.monotonic()
        try:
            wait_until(holds, max(timeout, 60), what, interval=0.05, failure=Failure)
        except Failure as failure:
            raise Failure(f"{failure}; state: {self.state()}") from None
        waited = time.monotonic() - started
        if waited > 5:
            log(f"waited {waited:.1f} s for {what}")

    def expect_soon(self, predicate, message, timeout=20):
        """expect() for what the application shows a moment after the state the
        test waited for (its menu follows its state on the next turn of its loop)."""
        self.wait_for(predicate, timeout, message)
        log(f"ok: {message}")

    def wait_for_popup_faded_in(self):
        self.wait_for(lambda: self.state().get("popup_opacity") == "1.00", 10, "the popup to fade in")

    def wait_for_state(self, predicate, timeout, what):
        """Waits until one reading of the state satisfies `predicate`; returns that reading."""
        found = []
        def holds():
            found[:] = [self.state()]
            return predicate(found[0])
        self.wait_for(holds, timeout, what)
        return found[0]

    def hand_over_and_wait(self, path):
        """hand_over(), then the application's state once it has dealt with the file."""
        handled = int(self.state().get("handovers", "0"))
        self.hand_over(path)
        return self.wait_for_state(lambda state: int(state.get("handovers", "0")) > handled, 20,
                                   f"the application to deal with {os.path.basename(path)}")

    def wait_for_decrypted(self, encrypted_name, what):
        """Waits for the state the end of a successful job writes. The state file
        trails the application by up to a tick, so a result on disk alone may still
        come with the state from before the job."""
        self.wait_for(lambda: self.state().get("job") == "0"
                      and self.state().get("tooltip") == f"Decrypted {encrypted_name}", 60, what)

    def wait_for_focus(self, name, what):
        """Keys typed go where the application has its focus: waits until `name` has it."""
        self.wait_for(lambda: self.state().get("focus") == name, 20, what)

    # ---- acting as a person ----

    def xdotool(self, *arguments, stdin=None):
        subprocess.run(["xdotool", *arguments], env=self.env, check=True, input=stdin, text=True)

    def type_text(self, text):
        # From standard input, so the text is in no argument list.
        self.xdotool("type", "--delay", "30", "--file", "-", stdin=text)

    def screenshot(self, name):
        log(f"screenshot {name} starting")
        os.makedirs(self.args.artifacts, exist_ok=True)
        path = os.path.join(self.args.artifacts, f"{self.args.mode}-{name}.png")
        self.convert_screen(path)
        log(f"screenshot {path}")

    def convert_screen(self, output, area=None, *options):
        """The screen (Xvfb's frame buffer file), or `area` (x, y, w, h) of it, as
        ImageMagick's `output` (a file, or "rgb:-" for standard output); returns
        what convert wrote to standard output."""
        crop = ["-crop", f"{area[2]}x{area[3]}+{area[0]}+{area[1]}", "+repage"] if area else []
        return subprocess.run(["convert", "xwd:" + os.path.join(self.framebuffer, "Xvfb_screen0"), *crop, *options,
                               output], env=self.env, check=True, capture_output=True).stdout

    def pixels(self, area):
        """RGB triples of `area` (x, y, w, h) of the screen, row by row."""
        raw = self.convert_screen("rgb:-", area, "-depth", "8")
        return [tuple(raw[i:i + 3]) for i in range(0, len(raw) - 2, 3)]

    def window_exists(self, name):
        return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], env=self.env,
                              capture_output=True).returncode == 0

    def answer_password(self, password):
        self.wait_for(lambda: self.state().get("popup") == "1", 15, "the password popup")
        self.wait_for_focus("passwordTextField", "the password field to have the focus")
        self.type_text(password)
        self.xdotool("key", "Return")

    def accept_folder_chooser(self, destination):
        title = "Select a Folder in Which to Save Decrypted Data"
        self.wait_for(lambda: self.window_exists(title), 15, "the folder chooser")
        self.wait_for(lambda: self.state().get("modal") == "DestinationChooser", 15, "the folder chooser to be modal")
        self.wait_for_focus("fileNameEdit", "the folder chooser's name field to have the focus")
        # Type the destination into the chooser's name field, then choose it. The
        # first Return may only close the name completer's list; a second one then
        # chooses. Without the list, the first Return closes the chooser.
        self.type_text(destination + "/")
        self.confirm_chooser(title)

    def confirm_chooser(self, title):
        """Return on the name typed into a chooser. The name completer's list, when it
        shows, takes the first Return; then, once the list has gone, a second Return
        chooses. A second Return is never sent to a chooser that is closing by itself:
        only after the list was seen to go, or when the chooser is still open after 10 s."""
        self.xdotool("key", "Return")
        seen = {"list": self.state().get("active_popup", "") != ""}
        started = time.monotonic()

        def answered():
            state = self.state()
            if not self.window_exists(title):
                return "closed"
            if state.get("active_popup", "") != "":
                seen["list"] = True
            elif seen["list"] or time.monotonic() - started > 10:
                return "again"
            return None
        if self.wait_for_state(lambda _: answered(), 60, "the chooser to take the Return") and \
                self.window_exists(title):
            self.xdotool("key", "Return")
        self.wait_for(lambda: not self.window_exists(title), 10, "the chooser to close")

    def icon_centre(self):
        state = self.state()
        x, y, w, h = (int(v) for v in state.get("icon", "0 0 0 0").split())
        if w > 0 and h > 0:
            return x + w // 2, y + h // 2
        ax, ay = (int(v) for v in state["anchor"].split())
        return ax, max(ay - 10, 1)

    def open_menu(self):
        log("opening the menu")
        x, y = self.icon_centre()
        self.xdotool("mousemove", str(x), str(y))
        # A person's pointer rests on the icon before the click. Input pacing, no
        # verdict follows it: what follows waits for the menu itself.
        time.sleep(0.2)
        self.xdotool("click", "1")
        self.wait_for(lambda: self.state().get("menu_open") == "1" and self.state().get("active_popup") == "QMenu",
                      10, "the status menu to open")

    def close_menu(self):
        self.xdotool("key", "Escape")
        self.wait_for(lambda: self.state().get("menu_open") == "0", 10, "the status menu to close")

    def decrypt_file_from_the_menu(self, path):
        """With the status menu open: its first item, "Decrypt File…", and `path`
        typed into the file chooser; waits for the password popup."""
        self.wait_for(lambda: self.state().get("active_popup") == "QMenu", 10, "the menu to take the keyboard")
        self.xdotool("key", "Down")  # keys arrive in order
        self.xdotool("key", "Return")
        self.wait_for(lambda: self.state().get("modal") == "EncryptedFileChooser", 10, "the file chooser")
        self.wait_for_focus("fileNameEdit", "the file chooser's name field to have the focus")
        self.type_text(path)
        self.xdotool("key", "Return")
        self.wait_for(lambda: self.state().get("popup") == "1", 15, "the password popup for the chosen file")

    def drop(self, paths, target):
        """A real XDND drag from the helper window to `target` (x, y); the button
        is released once the window there accepts the drop."""
        helper = subprocess.Popen([self.args.drop_helper, "300", "400", *paths], env=self.env,
                                  stdout=subprocess.PIPE, text=True)
        self.processes.append(helper)
        lines = []
        reader = threading.Thread(target=lambda: lines.extend(line.strip() for line in helper.stdout), daemon=True)
        reader.start()
        self.wait_for(lambda: "ready" in lines, 20, "the drop helper to start")
        self.wait_for(lambda: self.window_exists("xdnd-drop-helper"), 10, "the drop helper's window")
        self.xdotool("mousemove", "360", "460")
        self.xdotool("mousedown", "1")
        self.wait_for(lambda: "drag-started" in lines, 20, "the drag to start")
        for step in range(1, 11):  # a person's drag is a series of moves
            x = 360 + (target[0] - 360) * step // 10
            y = 460 + (target[1] - 460) * step // 10
            self.xdotool("mousemove", str(x), str(y))
            time.sleep(0.05)  # the pace of a hand, part of the drag being tested; no verdict follows it
        self.wait_for(lambda: [line for line in lines if line.startswith("drag-action")][-1:] == ["drag-action copy"],
                      20, "the window under the pointer to accept the drop")
        self.xdotool("mouseup", "1")
        self.wait_for(lambda: any(line.startswith("drop-result") for line in lines), 20, "the drop's outcome")
        helper.wait(timeout=10)
        reader.join(timeout=10)
        line = next(line for line in lines if line.startswith("drop-result"))
        log(f"drag of {paths} onto {target}: {line}")
        return line


def expect(condition, message):
    if not condition:
        raise Failure(message)
    log(f"ok: {message}")


def expect_on_screen(name, rect):
    x, y, w, h = rect
    expect(x >= 0 and y >= 0 and x + w <= SCREEN_WIDTH and y + h <= SCREEN_HEIGHT,
           f"the {name} ({rect}) lies wholly on the screen")


def expect_placed_at_start_up(state, reason, message):
    """The application records why its icon is where it is, and whether it put it
    there during its start-up, before its event loop ran: any wait for a tray (a
    timer, a D-Bus signal) would have needed that loop."""
    placed = (state.get("icon_reason"), state.get("icon_placed"))
    expect(placed == (reason, "start-up"), f"{message} (placed for {placed[0]!r} during {placed[1]!r})")


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as file:
        for block in iter(lambda: file.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def make_big_fixture(cache_folder):
    """~500 MB in a gzip-compressed tar: one 400 MB file of incompressible data and
    20000 small files, encrypted in the Old format by the openssl command line
    (pass phrase: SHA-1 hex of the password, handed over through the environment).
    Made once per build folder."""
    os.makedirs(cache_folder, exist_ok=True)
    fixture = os.path.join(cache_folder, "big-v2.fogwound")
    digest_file = os.path.join(cache_folder, "big-v2.sha256")
    if os.path.exists(fixture) and os.path.exists(digest_file):
        with open(digest_file) as file:
            return fixture, file.read().strip()
    work = tempfile.mkdtemp(dir=cache_folder)
    try:
        data = os.path.join(work, "large.bin")
        digest = hashlib.sha256()
        with open(data, "wb") as file:
            remaining = BIG_LARGE_FILE_SIZE
            while remaining:
                block = os.urandom(min(remaining, 1 << 22))
                digest.update(block)
                file.write(block)
                remaining -= len(block)
        archive = os.path.join(work, "big.tar.gz")
        with tarfile.open(archive, "w:gz", compresslevel=1) as tar:
            tar.add(data, arcname="large.bin")
            small = os.urandom(BIG_SMALL_FILE_SIZE)
            for index in range(BIG_SMALL_FILE_COUNT):
                info = tarfile.TarInfo(f"small/{index:05d}.bin")
                info.size = len(small)
                info.mtime = 1700000000
                tar.addfile(info, io.BytesIO(small))
        env = dict(os.environ)
        env["UFW_E2E_PASSPHRASE"] = hashlib.sha1(BIG_PASSWORD.encode()).hexdigest()
        subprocess.run(["openssl", "enc", "-aes-256-cbc", "-md", "md5", "-salt", "-a", "-pass",
                        "env:UFW_E2E_PASSPHRASE", "-in", archive, "-out", fixture + ".part"],
                       env=env, check=True, stderr=subprocess.DEVNULL)
        os.rename(fixture + ".part", fixture)
        with open(digest_file, "w") as file:
            file.write(digest.hexdigest())
        return fixture, digest.hexdigest()
    finally:
        shutil.rmtree(work, ignore_errors=True)


def run_button(session):
    args = session.args
    session.start_bus_monitor()
    session.start_tray()
    session.start_app()
    expect(session.state()["icon_kind"] == "button", "the icon sits in the tray")

    # 1. A file opened from outside: password typed, folder chosen, result on disk.
    encrypted = os.path.join(session.root, "in", "hello.fogwound")
    shutil.copy(os.path.join(args.examples, "hello.fogwound"), encrypted)
    session.hand_over(encrypted)
    session.wait_for(lambda: session.state().get("popup") == "1", 15, "the password popup")
    session.wait_for_popup_faded_in()
    session.screenshot("popup")
    session.expect_soon(lambda: session.state()["state"] == "3", "the icon awaits the password")
    session.answer_password(PASSWORD)
    destination = os.path.join(session.root, "out")
    session.accept_folder_chooser(destination)
    session.wait_for(lambda: session.state().get("job") == "0" and session.state().get("state") in ("1", "0"), 60,
                     "the job to end")
    session.wait_for_decrypted("hello.fogwound", "the state after the job")
    result = os.path.join(destination, "hello", "hello.txt")
    session.wait_for(lambda: os.path.exists(result), 10, "the decrypted hello.txt")
    with open(result, encoding="utf-8") as file:
        expect(file.read().startswith("Hello from a .fogwound file!"), "hello.txt decrypted into the chosen folder")
    expect(os.path.exists(os.path.join(destination, "hello", "notes", "list.txt")), "notes/list.txt decrypted too")
    session.expect_soon(lambda: session.status_line() is None, "no status line after a success")
    session.wait_for(lambda: "\u201chello.fogwound\u201d" in session.notify_calls(), 10,
                     "the desktop notification naming the file")
    calls = session.notify_calls()
    expect('string "Decrypted \u201chello.fogwound\u201d"' in calls and 'string "show-in-folder"' in calls
           and 'string "Show in Folder"' in calls, "a desktop notification names the file and offers Show in Folder")

    # 2. A wrong password is refused before a folder is asked for: the popup asks
    #    again. A file that went missing: the menu's status line names the failure.
    session.hand_over(encrypted)
    session.answer_password("not the password")
    session.wait_for(lambda: session.state().get("popup_message") == "Wrong password \u2014 try again", 15,
                     "the popup asking again")
    expect(not session.window_exists("Select a Folder in Which to Save Decrypted Data"),
           "no folder chooser for a wrong password")
    expect(sorted(os.listdir(destination)) == ["hello"], "a wrong password leaves nothing behind")
    session.xdotool("key", "Escape")
    session.wait_for(lambda: session.state().get("popup") == "0", 10, "Escape to close the popup")
    session.hand_over(os.path.join(session.root, "in", "gone.fogwound"))
    session.wait_for(lambda: session.state().get("state") == "2", 60, "the error icon")
    expected_line = "Error: File does not exist: gone.fogwound"
    session.expect_soon(lambda: session.status_line() == expected_line, f"status line reads '{expected_line}'")
    session.open_menu()
    expect(session.status_line() == expected_line, "the open menu shows the error line")
    session.expect_soon(lambda: session.state()["state"] == "0", "opening the menu returns the tray icon to normal")
    session.screenshot("menu-error")
    session.close_menu()
    session.wait_for(lambda: session.status_line() is None, 5, "the error line to go once the menu closed")

    # 3. A large decryption: the GUI thread keeps handling events; a second file
    #    and quitting are refused while it runs.
    #    The job is held after its first piece (the reading hold) until the checks
    #    that need it running are done; then it runs to its end at full speed.
    big, digest = make_big_fixture(args.fixture_cache)
    big_copy = os.path.join(session.root, "in", "big.fogwound")
    try:
        os.link(big, big_copy)
    except OSError:
        shutil.copy(big, big_copy)
    session.hold.engage()
    session.hand_over(big_copy)
    session.answer_password(BIG_PASSWORD)
    session.accept_folder_chooser(destination)
    session.wait_for(lambda: session.state().get("job") == "1", 30, "the large job to start")
    session.wait_for(session.hold.is_holding, 60, "the large job to reach the reading hold")
    session.wait_for(lambda: (session.status_line() or "").startswith("In Progress ("), 10, "the progress line")
    quit_item = session.menu_item("Quit Unfogwinder")
    expect(quit_item is not None and quit_item[2] == "disabled", "Quit is disabled while a job runs")
    cancel_item = session.menu_item("Cancel")
    expect(cancel_item is not None and cancel_item[1] == "477" and cancel_item[2] == "enabled",
           "the Cancel item is under the progress line")
    after_second = session.hand_over_and_wait(encrypted)  # ignored while the job runs
    expect(after_second.get("job") == "1", "the job still ran when the second file arrived")
    expect(after_second.get("popup") == "0", "a second file is ignored during a job")
    session.open_menu()
    session.screenshot("menu-progress")
    session.close_menu()
    session.hold.release()
    session.wait_for(lambda: session.state().get("job") == "0", 300, "the large job to end")
    session.expect_soon(lambda: session.state().get("state") in ("1", "0") and session.status_line() is None,
                        "the large job succeeded")
    big_result = os.path.join(destination, "big", "large.bin")
    expect(os.path.getsize(big_result) == BIG_LARGE_FILE_SIZE and sha256_of(big_result) == digest,
           "the large file decrypted byte for byte")
    expect(len(os.listdir(os.path.join(destination, "big", "small"))) == BIG_SMALL_FILE_COUNT,
           "every small file decrypted")
    shutil.copy(session.env["UNFOGWINDER_TEST_STALL_LOG"], os.path.join(args.artifacts, "gui-thread-stalls.log"))
    with open(session.env["UNFOGWINDER_TEST_STALL_LOG"]) as file:
        lines = [line.split() for line in file if line.strip()]
    for gap in (line for line in lines if line[0] == "gap"):
        log("long gap: " + " ".join(gap))
    jobs = [line for line in lines if line[0] == "job"]
    big_job = jobs[-1]
    stall = int(big_job[3])
    ticks = int(big_job[5])
    log(f"longest GUI-thread stall during the large job: {stall} ms over {ticks} heartbeats")
    with open(os.path.join(args.artifacts, "gui-thread-stall.txt"), "w") as file:
        file.write(f"longest GUI-thread gap during a {BIG_SIZE} byte decryption: {stall} ms ({ticks} heartbeats)\n")
    expect(ticks > 10, "the heartbeat ran during the job")
    expect(stall < STALL_LIMIT_MS, f"the GUI thread never stalled for {STALL_LIMIT_MS} ms or more")
    shutil.rmtree(os.path.join(destination, "big"))

    # 4. Quit from the menu, as a person would: the last item.
    quit_from_menu(session)


def quit_from_menu(session):
    session.open_menu()
    session.xdotool("key", "Up")  # the open menu has the keyboard; keys arrive in order
    session.xdotool("key", "Return")
    session.app.wait(timeout=DEFAULT_TIMEOUT)
    expect(session.app.returncode == 0, "Quit Unfogwinder ends the application cleanly")


def run_window(session):
    args = session.args

    # No tray: the application shows its status window at once.
    session.start_app()
    state = session.state()
    expect(state["icon_kind"] == "window", "without a tray the icon falls back to the status window")
    expect_placed_at_start_up(state, "no tray host", "the status window shows without waiting for a tray")
    quit_from_menu(session)

    session.start_app({"UNFOGWINDER_STATUS_ITEM": "window"})
    expect(session.state()["icon_kind"] == "window", "the icon sits in our status window")
    # Docks and task switchers match windows to the desktop file by its StartupWMClass.
    desktop_file = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources",
                                "org.unfogwinder.Unfogwinder.desktop")
    with open(desktop_file, encoding="utf-8") as file:
        wm_class = re.search(r"^StartupWMClass=(.*)$", file.read(), re.M).group(1)
    windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "unfogwinder"], env=session.env,
                             capture_output=True, text=True).stdout.split()
    classes = set()
    for window in windows:
        prop = subprocess.run(["xprop", "-id", window, "WM_CLASS"], env=session.env, capture_output=True, text=True)
        classes.update(re.findall(r'"([^"]*)"$', prop.stdout.strip()))
    expect(classes == {wm_class}, f"the windows' class {classes} is the desktop file's StartupWMClass {wm_class}")
    target = session.icon_centre()

    # A name that is not UTF-8, handed over by a second start: a clear error line.
    odd = os.path.join(session.root, "in").encode() + b"/\xff\xfe-odd.fogwound"
    with open(odd, "wb") as file:
        file.write(b"not really encrypted")
    subprocess.run([session.args.app.encode(), odd], env=session.env, check=True, timeout=30)
    session.wait_for(lambda: session.state().get("state") in ("2", "3"), 10, "the answer to a non-UTF-8 name")
    if session.state().get("state") == "3":
        session.xdotool("key", "Escape")
        log("the non-UTF-8 name reached the password popup")
    else:
        session.expect_soon(lambda: (session.status_line() or "").startswith("Error: "),
                            "a non-UTF-8 name gives an error line")
        log(f"non-UTF-8 name: {session.status_line()}")
        session.open_menu()
        session.close_menu()
        session.wait_for(lambda: session.status_line() is None, 5, "the error line to go once the menu closed")
    os.remove(odd)


    # A drop of a file that does not exist: an error line, no popup.
    missing = os.path.join(session.root, "in", "missing.fogwound")
    session.drop([missing], target)
    session.wait_for(lambda: session.state().get("state") == "2", 10, "the error icon after a bad drop")
    session.expect_soon(lambda: session.status_line() == "Error: File does not exist: missing.fogwound",
                        "a missing file gives 'Error: File does not exist' with the file's name")

    # A drop of the example: popup, password, folder, result.
    encrypted = os.path.join(session.root, "in", "hello-old.fogwound")
    shutil.copy(os.path.join(args.examples, "hello-old.fogwound"), encrypted)
    outcome = session.drop([encrypted], target)
    expect(outcome == "drop-result copy", "the status window accepted the drop")
    session.wait_for(lambda: session.state().get("popup") == "1", 15, "the password popup after the drop")
    session.wait_for_popup_faded_in()
    session.screenshot("popup")
    session.expect_soon(lambda: session.status_line() is None, "showing the popup removed the error line")
    session.answer_password(PASSWORD)
    destination = os.path.join(session.root, "out")
    session.accept_folder_chooser(destination)
    result = os.path.join(destination, "hello-old", "hello.txt")
    session.wait_for(lambda: os.path.exists(result) and session.state().get("job") == "0", 60, "the decrypted file")
    session.wait_for_decrypted("hello-old.fogwound", "the state after the job")
    with open(result, encoding="utf-8") as file:
        expect(file.read().startswith("Hello from a .fogwound file!"), "the dropped Old-format file decrypted")

    # Two files at once: the "Encryption Not Supported" alert, answered with OK.
    second = os.path.join(session.root, "in", "second.fogwound")
    shutil.copy(os.path.join(args.examples, "hello.fogwound"), second)
    state_before = session.state().get("state")
    session.drop([encrypted, second], target)
    session.wait_for(lambda: session.state().get("modal") == "EncryptionNotSupportedAlert"
                     and session.state().get("active_window") == "EncryptionNotSupportedAlert", 10,
                     "the Encryption Not Supported alert to take the keyboard")
    session.screenshot("alert")
    session.xdotool("key", "Return")
    session.wait_for(lambda: session.state().get("modal") == "", 10, "the alert to close")
    expect(session.state().get("state") == state_before and session.state().get("popup") == "0",
           "after the alert the icon is as it was and no popup shows")

    # The popup's file deleted before Decrypt: the job fails with an error line.
    doomed = os.path.join(session.root, "in", "doomed.fogwound")
    shutil.copy(os.path.join(args.examples, "hello.fogwound"), doomed)
    session.drop([doomed], target)
    session.wait_for(lambda: session.state().get("popup") == "1", 15, "the password popup")
    os.remove(doomed)
    session.answer_password(PASSWORD)
    session.accept_folder_chooser(destination)
    session.wait_for(lambda: session.state().get("state") == "2", 30, "the error icon after the file went")
    session.expect_soon(lambda: (session.status_line() or "").startswith("Error: "),
                        "a file deleted before Decrypt gives an error line")
    log(f"deleted file: {session.status_line()}")

    # The menu from the status window.
    session.open_menu()
    session.screenshot("menu")
    expect(session.menu_item("Quit Unfogwinder")[2] == "enabled", "Quit is enabled when idle")
    session.close_menu()

    # The session ends (SIGTERM) in the middle of a job: the application cancels
    # it and quits in order, and the destination is left as it was. The reading
    # hold keeps the job running, however fast this machine decrypts.
    held = os.path.join(session.root, "in", "held.fogwound")
    shutil.copy(os.path.join(args.examples, "hello.fogwound"), held)
    before = sorted(os.listdir(destination))
    session.hold.engage()
    session.hand_over(held)
    session.answer_password(PASSWORD)
    session.accept_folder_chooser(destination)
    session.wait_for(lambda: session.state().get("job") == "1", 30, "the job to start")
    session.wait_for(session.hold.is_holding, 60, "the job to reach the reading hold")
    expect(session.state().get("job") == "1", "the job runs when the session ends")
    session.app.send_signal(signal.SIGTERM)
    session.app.wait(timeout=DEFAULT_TIMEOUT)
    expect(session.app.returncode == 0, "SIGTERM during a job ends the application cleanly")
    expect(sorted(os.listdir(destination)) == before, "the interrupted job left the destination unchanged")


def tools_missing(tools):
    """True, after naming the first one on stderr, when one of `tools` is not installed."""
    for tool in tools:
        if shutil.which(tool) is None:
            print(f"missing tool: {tool} (scripts/install-deps installs it)", file=sys.stderr)
            return True
    return False


def run_session(session, scenario):
    """Runs `scenario(session)` on the session's own X server and bus, then stops
    everything, keeps the application's log among the artifacts (and prints its
    end on failure) and removes the session's folder. Returns the exit status."""
    os.makedirs(session.args.artifacts, exist_ok=True)
    status = 0
    try:
        session.start_x()
        session.start_bus()
        scenario(session)
        log("passed")
    except Failure as failure:
        log(f"FAILED: {failure}")
        try:
            session.screenshot("failure")
        except Exception:  # noqa: BLE001 - the failure itself matters more
            pass
        status = 1
    finally:
        session.stop()
        app_log = os.path.join(session.root, "unfogwinder.log")
        if os.path.exists(app_log):
            shutil.copy(app_log, os.path.join(session.args.artifacts, f"{session.args.mode}-unfogwinder.log"))
            if status:
                with open(app_log) as file:
                    sys.stdout.write(file.read()[-6000:])
        shutil.rmtree(session.root, ignore_errors=True)
    return status


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", choices=("button", "window"), required=True)
    parser.add_argument("--app", required=True)
    parser.add_argument("--drop-helper", required=True)
    parser.add_argument("--examples", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--fixture-cache", required=True)
    args = parser.parse_args()
    if tools_missing(("Xvfb", "xdotool", "convert", "dbus-daemon", "dbus-monitor")
                     + (("trayer",) if args.mode == "button" else ())):
        return 1
    return run_session(Session(args), run_button if args.mode == "button" else run_window)


if __name__ == "__main__":
    sys.exit(main())
