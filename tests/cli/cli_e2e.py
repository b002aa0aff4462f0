#!/usr/bin/env python3
"""End-to-end tests of unfogwinder-cli: every point of its command-line contract
and every bad input, checked through exit status, message and the destination.

Inputs are made independently of the program: archives with Python's tarfile,
key derivation with hashlib, encryption with the openssl command line.

    cli_e2e.py --cli PATH [--version X.Y.Z] [--jobs N] [unittest arguments, e.g. a class name]
"""

import argparse
import gzip
import hashlib
import io
import os
import pty
import random
import re
import select
import shutil
import signal
import stat
import subprocess
import sys
import tarfile
import termios
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from test_waits import ReadingHold, wait_until, wait_until_waiting  # noqa: E402

CLI = None
# Options every decryption gets (--jobs N from the command line of this script).
DECRYPT_OPTIONS = ()


def with_decrypt_options(args):
    return ("decrypt", *DECRYPT_OPTIONS, *args[1:]) if args and args[0] == "decrypt" else tuple(args)


def cli_command(*args):
    return [CLI, *with_decrypt_options(args)]
VERSION = None
SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
EXAMPLES = os.path.join(SOURCE_DIR, "examples")
EXAMPLE_PASSWORD = "fogwinder-example"
TAG = bytes(b ^ 0xFF for b in b"Fogwinder0000001")
NOT_SUPPORTED = ("Encryption Not Supported: Unfogwinder does not support the encryption of files. "
                 "It can only decrypt encrypted files created by Fogwinder (.fogwound files).")


# ---------------------------------------------------------------- fixtures

def tar_gz(entries, compresslevel=6):
    """entries: list of (name, kind, payload); kind 'file' (bytes), 'dir', 'symlink' (target), 'chr'."""
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w", format=tarfile.PAX_FORMAT) as archive:
        for name, kind, payload in entries:
            info = tarfile.TarInfo(name)
            info.mtime = 1700000000
            if kind == "file":
                info.size = len(payload)
                info.mode = 0o644
                archive.addfile(info, io.BytesIO(payload))
            elif kind == "dir":
                info.type = tarfile.DIRTYPE
                info.mode = 0o755
                archive.addfile(info)
            elif kind == "symlink":
                info.type = tarfile.SYMTYPE
                info.linkname = payload
                archive.addfile(info)
            elif kind == "chr":
                info.type = tarfile.CHRTYPE
                info.devmajor, info.devminor = 1, 3
                archive.addfile(info)
            else:
                raise ValueError(kind)
    return gzip.compress(raw.getvalue(), compresslevel=compresslevel, mtime=0)


def openssl_aes(key, iv, data, *extra):
    # Key and IV of test passwords only; the program under test never gets them.
    return subprocess.run(["openssl", "enc", *extra, "-aes-256-cbc", "-K", key.hex(), "-iv", iv.hex()],
                          input=data, stdout=subprocess.PIPE, check=True).stdout


def v1_key_and_iv(password, salt):
    derived = hashlib.pbkdf2_hmac("sha512", password.encode(), salt, 50000, 48)
    return derived[:32], derived[32:]


def openssl_old(password, data, *extra):
    """openssl's own salted, Base64 form with the Old format's passphrase (hex SHA-1 of the password)."""
    env = dict(os.environ, UFW_TEST_PASSPHRASE=hashlib.sha1(password.encode()).hexdigest())
    return subprocess.run(["openssl", "enc", *extra, "-aes-256-cbc", "-md", "md5", "-a",
                           "-pass", "env:UFW_TEST_PASSPHRASE"],
                          input=data, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          env=env, check=True).stdout


def fogwound_v1(password, plaintext, salt=None):
    salt = salt if salt is not None else bytes(range(16))
    return TAG + salt + openssl_aes(*v1_key_and_iv(password, salt), plaintext)


def fogwound_old(password, plaintext):
    return openssl_old(password, plaintext, "-salt")


def openssl_decrypt_v1(password, data):
    return openssl_aes(*v1_key_and_iv(password, data[16:32]), data[32:], "-d")


def openssl_decrypt_old(password, data):
    return openssl_old(password, data, "-d")


def gnu_tar_extract(tgz, folder):
    os.makedirs(folder, exist_ok=True)
    subprocess.run(["tar", "-xzf", "-", "-C", folder], input=tgz, check=True)


def tree(folder, skip=("home",)):
    """Everything below `folder` (hidden items included): relative path -> description.
    The test's home folder (settings, job journal, Trash) is left out."""
    result = {}
    for root, dirs, files in os.walk(folder):
        if root == folder:
            dirs[:] = [d for d in dirs if d not in skip]
        for name in dirs + files:
            path = os.path.join(root, name)
            relative = os.path.relpath(path, folder)
            st = os.lstat(path)
            if stat.S_ISLNK(st.st_mode):
                result[relative] = ("link", os.readlink(path))
            elif stat.S_ISDIR(st.st_mode):
                result[relative] = ("dir",)
            else:
                with open(path, "rb") as f:
                    result[relative] = ("file", hashlib.sha256(f.read()).hexdigest())
    return result


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    return path


def read(path):
    with open(path, "rb") as f:
        return f.read()


def spawn_on_terminal(argv, env):
    """Starts the program with a new pseudo-terminal as its controlling terminal."""
    pid, master = pty.fork()
    if pid == 0:
        try:
            os.execve(argv[0], argv, env)
        finally:
            os._exit(127)
    return pid, master


def read_terminal(master, until=None, timeout=60.0):
    """What the program writes to its terminal: up to `until`, or until the terminal
    closes (the program has ended), however long the program pauses meanwhile."""
    screen = b""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and not (until is not None and until in screen):
        ready, _, _ = select.select([master], [], [], 0.5)
        if not ready:
            continue
        try:
            chunk = os.read(master, 4096)
        except OSError:  # EIO once the program has closed the terminal
            break
        if not chunk:
            break
        screen += chunk
    return screen


HELLO_ARCHIVE = [("hello.txt", "file", b"Hello!\n"), ("docs", "dir", None),
                 ("docs/readme.md", "file", b"# Readme\n" * 20)]


# ---------------------------------------------------------------- base

class CliTestCase(unittest.TestCase):
    def setUp(self):
        # As root, under /tmp: one case runs as "nobody", who must reach the scratch folder.
        self.scratch = tempfile.mkdtemp(prefix="ufw-cli-e2e-", dir="/tmp" if os.geteuid() == 0 else None)
        os.chmod(self.scratch, 0o755)
        self.home = os.path.join(self.scratch, "home")
        os.makedirs(self.home)
        self.env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            self.env.pop(name, None)
        self.env.update(HOME=self.home,
                        XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                        XDG_DATA_HOME=os.path.join(self.home, ".local", "share"),
                        XDG_STATE_HOME=os.path.join(self.home, ".local", "state"),
                        XDG_CACHE_HOME=os.path.join(self.home, ".cache"),
                        LC_ALL="C.UTF-8")
        self.dest = os.path.join(self.scratch, "dest")
        os.makedirs(self.dest)
        self.inputs = os.path.join(self.scratch, "in")
        os.makedirs(self.inputs)

    def tearDown(self):
        for root, dirs, _ in os.walk(self.scratch):
            for name in dirs:
                try:
                    os.chmod(os.path.join(root, name), 0o755)
                except OSError:
                    pass
        shutil.rmtree(self.scratch, ignore_errors=True)

    def run_cli(self, *args, password=None, stdin_bytes=None, cwd=None, env=None, timeout=120):
        """Runs the program detached from any terminal (its own session)."""
        if password is not None:
            stdin_bytes = password.encode() + b"\n"
            args = ("decrypt", "--password-stdin") + args[1:] if args and args[0] == "decrypt" else args
        proc = subprocess.run(cli_command(*args), input=stdin_bytes if stdin_bytes is not None else b"",
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd or self.scratch,
                              env=env or self.env, timeout=timeout, start_new_session=True)
        return proc.returncode, proc.stdout.decode(errors="replace"), proc.stderr.decode(errors="replace")

    def decrypt(self, path, password, *options):
        return self.run_cli("decrypt", *options, "-o", self.dest, path, password=password)

    def assert_one_failure_line(self, stderr, text, about=None):
        """`about`: the file the line names before the text, as it was given."""
        lines = stderr.splitlines()
        prefix = f"unfogwinder-cli: {about}: " if about is not None else "unfogwinder-cli: "
        self.assertEqual(lines, [prefix + text], stderr)

    def assert_failure(self, result, status, text, exact=True, about=None):
        code, out, err = result
        self.assertEqual(code, status, err)
        self.assertEqual(out, "")
        if exact:
            self.assert_one_failure_line(err, text, about)
        else:
            self.assertEqual(len(err.splitlines()), 1, err)
            self.assertTrue(err.startswith("unfogwinder-cli: ") and text in err, err)

    def assert_result_line(self, out, expected_path):
        self.assertEqual(out, expected_path + "\n")
        self.assertTrue(os.path.isabs(out.strip()))

    def example(self, name):
        return shutil.copy(os.path.join(EXAMPLES, name), self.inputs)

    def run_as_ordinary_user(self, *args, stdin_bytes=b"right\n", cwd=None):
        """Runs a copy of the program as "nobody" when the tests run as root (root reads and
        writes everything), else as the current user."""
        binary = os.path.join(self.scratch, "bin", "unfogwinder-cli")
        if not os.path.exists(binary):
            os.makedirs(os.path.dirname(binary))
            shutil.copy(CLI, binary)
            os.chmod(os.path.dirname(binary), 0o755)
            os.chmod(binary, 0o755)
        for folder in (self.scratch, self.inputs):
            os.chmod(folder, 0o755)
        command = [binary, *with_decrypt_options(args)]
        env = dict(self.env)
        if os.geteuid() == 0:
            nobody_home = os.path.join(self.scratch, "nobody-home")
            os.makedirs(nobody_home, exist_ok=True)
            os.chown(nobody_home, 65534, 65534)
            env.update(HOME=nobody_home, XDG_CONFIG_HOME=nobody_home + "/.config",
                       XDG_DATA_HOME=nobody_home + "/.local/share", XDG_STATE_HOME=nobody_home + "/.local/state")
            command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"] + command
        proc = subprocess.run(command, input=stdin_bytes, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              env=env, timeout=120, start_new_session=True, cwd=cwd)
        return proc.returncode, proc.stdout.decode(), proc.stderr.decode()


# ---------------------------------------------------------------- decrypting

class Decrypt(CliTestCase):
    def test_examples_match_openssl_and_gnu_tar(self):
        cases = [("hello.fogwound", openssl_decrypt_v1), ("hello-old.fogwound", openssl_decrypt_old)]
        for name, reference in cases:
            with self.subTest(name):
                path = self.example(name)
                code, out, err = self.decrypt(path, EXAMPLE_PASSWORD)
                self.assertEqual((code, err), (0, ""))
                result = os.path.join(self.dest, name[:-len(".fogwound")])
                self.assert_result_line(out, result)
                expected = os.path.join(self.scratch, "reference-" + name)
                gnu_tar_extract(reference(EXAMPLE_PASSWORD, read(path)), expected)
                self.assertEqual(tree(result), tree(expected))
                self.assertTrue(os.path.exists(path), "the encrypted file stays")

    def test_default_destination_is_the_folder_of_the_file_and_paths_are_absolute(self):
        write(os.path.join(self.inputs, "one.fogwound"),
              fogwound_v1("pw", tar_gz([("only.txt", "file", b"single item")])))
        code, out, err = self.run_cli("decrypt", "in/one.fogwound", password="pw", cwd=self.scratch)
        self.assertEqual((code, err), (0, ""))
        self.assert_result_line(out, os.path.join(self.inputs, "only.txt"))
        self.assertEqual(read(os.path.join(self.inputs, "only.txt")), b"single item")

    def test_relative_output_folder_gives_a_clean_absolute_path(self):
        path = self.example("hello.fogwound")
        for spelling in ("dest", "dest/", "./dest", "dest/.", ".//dest//", self.dest + "/./"):
            with self.subTest(spelling=spelling):
                shutil.rmtree(self.dest)
                os.makedirs(self.dest)
                code, out, _ = self.run_cli("decrypt", "-o", spelling, path, password=EXAMPLE_PASSWORD,
                                            cwd=self.scratch)
                self.assertEqual(code, 0)
                self.assert_result_line(out, os.path.join(self.dest, "hello"))

    def test_output_option_spellings(self):
        path = self.example("hello.fogwound")
        for spelling in [["-o", self.dest], [f"-o{self.dest}"], ["--output", self.dest], [f"--output={self.dest}"],
                         [path, "-o", self.dest]]:
            with self.subTest(spelling=spelling):
                shutil.rmtree(self.dest)
                os.makedirs(self.dest)
                words = spelling if path in spelling else spelling + [path]
                code, out, err = self.run_cli("decrypt", *words, password=EXAMPLE_PASSWORD)
                self.assertEqual((code, err), (0, ""))
                self.assert_result_line(out, os.path.join(self.dest, "hello"))

    def test_taken_name_gets_a_free_one_and_nothing_is_replaced(self):
        path = self.example("hello.fogwound")
        os.makedirs(os.path.join(self.dest, "hello"))
        write(os.path.join(self.dest, "hello", "mine.txt"), b"keep me")
        before = tree(self.dest)
        code, out, _ = self.decrypt(path, EXAMPLE_PASSWORD)
        self.assertEqual(code, 0)
        result = out.strip()
        self.assertNotEqual(result, os.path.join(self.dest, "hello"))
        self.assertEqual(os.path.dirname(result), self.dest)
        self.assertTrue(os.path.isfile(os.path.join(result, "hello.txt")))
        after = tree(self.dest)
        for key, value in before.items():
            self.assertEqual(after[key], value)

    def test_parallel_decryptions_into_one_folder_each_get_a_free_name(self):
        path = self.example("hello.fogwound")
        jobs = 12
        for round_number in range(4):
            with self.subTest(round=round_number):
                shutil.rmtree(self.dest)
                os.makedirs(self.dest)
                procs = [subprocess.Popen(cli_command("decrypt", "--password-stdin", "-o", self.dest, path),
                                          stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                          env=self.env, start_new_session=True) for _ in range(jobs)]
                for proc in procs:  # the password last, so that all start their jobs together
                    proc.stdin.write(EXAMPLE_PASSWORD.encode() + b"\n")
                    proc.stdin.flush()
                for proc in procs:
                    proc.stdin.close()
                outcomes = [(proc.wait(timeout=120), proc.stdout.read().decode(), proc.stderr.read().decode())
                            for proc in procs]
                for proc in procs:
                    proc.stdout.close()
                    proc.stderr.close()
                self.assertEqual([(code, err) for code, _, err in outcomes], [(0, "")] * jobs)
                expected = ["hello"] + [f"hello {n}" for n in range(2, jobs + 1)]
                self.assertEqual(sorted(out.strip() for _, out, _ in outcomes),
                                 sorted(os.path.join(self.dest, name) for name in expected))
                self.assertEqual(sorted(os.listdir(self.dest)), sorted(expected))
                reference = tree(os.path.join(self.dest, "hello"))
                for name in expected:
                    self.assertEqual(tree(os.path.join(self.dest, name)), reference)

    def test_hidden_single_item_gets_a_dash(self):
        write(os.path.join(self.inputs, "h.fogwound"), fogwound_v1("pw", tar_gz([(".secret", "file", b"x")])))
        code, out, _ = self.decrypt(os.path.join(self.inputs, "h.fogwound"), "pw")
        self.assertEqual(code, 0)
        self.assert_result_line(out, os.path.join(self.dest, "-.secret"))

    def test_quiet_prints_nothing(self):
        path = self.example("hello.fogwound")
        code, out, err = self.decrypt(path, EXAMPLE_PASSWORD, "-q", "--progress")
        self.assertEqual((code, out, err), (0, "", ""))
        self.assertTrue(os.path.isdir(os.path.join(self.dest, "hello")))

    def test_old_format_with_crlf_lines_and_non_ascii_password(self):
        password = "pässwörd ✓"
        text = fogwound_old(password, tar_gz([("a.txt", "file", b"crlf")])).replace(b"\n", b"\r\n")
        path = write(os.path.join(self.inputs, "crlf.fogwound"), text)
        code, out, _ = self.decrypt(path, password)
        self.assertEqual(code, 0)
        self.assertEqual(read(out.strip()), b"crlf")


class PasswordSources(CliTestCase):
    def setUp(self):
        super().setUp()
        self.path = write(os.path.join(self.inputs, "p.fogwound"),
                          fogwound_v1("secret pw", tar_gz([("p.txt", "file", b"ok")])))

    def run_with_stdin(self, data, *options):
        return self.run_cli("decrypt", "--password-stdin", *options, "-o", self.dest, self.path, stdin_bytes=data)

    def test_stdin_reads_up_to_the_first_line_feed(self):
        cases = [(b"secret pw\n", 0), (b"secret pw", 0), (b"secret pw\r\n", 0), (b"secret pw\nmore\n", 0),
                 (b"secret pw\r\nmore", 0), (b"secret pw \n", 1), (b"secret\rpw\n", 1), (b"\nsecret pw\n", 4)]
        for data, status in cases:
            with self.subTest(data=data):
                shutil.rmtree(self.dest)
                os.makedirs(self.dest)
                code, _, err = self.run_with_stdin(data)
                self.assertEqual(code, status, err)

    def test_password_file_first_line(self):
        cases = [(b"secret pw\n", 0), (b"secret pw\r\nsecond line\n", 0), (b"secret pw", 0), (b"wrong\nsecret pw\n", 1)]
        for data, status in cases:
            with self.subTest(data=data):
                shutil.rmtree(self.dest)
                os.makedirs(self.dest)
                password_file = write(os.path.join(self.scratch, "pw.txt"), data)
                for spelling in (["--password-file", password_file], [f"--password-file={password_file}"]):
                    code, _, err = self.run_cli("decrypt", *spelling, "-o", self.dest, self.path)
                    self.assertEqual(code, status, err)

    def test_missing_password_file_is_a_usage_error(self):
        code, out, err = self.run_cli("decrypt", "--password-file", os.path.join(self.scratch, "none"),
                                      "-o", self.dest, self.path)
        self.assertEqual((code, out), (2, ""))
        self.assertEqual(len(err.splitlines()), 1)
        self.assertEqual(tree(self.dest), {})

    def test_no_password_source_without_a_terminal_is_a_usage_error(self):
        code, out, err = self.run_cli("decrypt", "-o", self.dest, self.path)
        self.assertEqual((code, out), (2, ""))
        self.assertEqual(len(err.splitlines()), 1, err)
        self.assertIn("no password source", err)

    def test_both_sources_is_a_usage_error(self):
        code, _, _ = self.run_cli("decrypt", "--password-stdin", "--password-file", "x", self.path,
                                  stdin_bytes=b"secret pw\n")
        self.assertEqual(code, 2)

    def test_password_stdin_from_a_terminal_is_not_echoed(self):
        pid, master = spawn_on_terminal(cli_command("decrypt", "--password-stdin", "-o", self.dest, self.path), self.env)
        deadline = time.monotonic() + 60
        while termios.tcgetattr(master)[3] & termios.ECHO and time.monotonic() < deadline:
            time.sleep(0.02)
        os.write(master, b"secret pw\n")
        screen = read_terminal(master)
        _, status = os.waitpid(pid, 0)
        os.close(master)
        self.assertEqual(os.waitstatus_to_exitcode(status), 0, screen)
        self.assertNotIn(b"secret pw", screen)
        self.assertNotIn(b"Password: ", screen, "no prompt: the input is the password")
        self.assertIn(os.path.join(self.dest, "p.txt").encode(), screen)

    def test_terminal_prompt_with_echo_off(self):
        pid, master = spawn_on_terminal(cli_command("decrypt", "-o", self.dest, self.path), self.env)
        screen = read_terminal(master, until=b"Password: ")
        self.assertIn(b"Password: ", screen)
        os.write(master, b"secret pw\n")
        screen += read_terminal(master)
        _, status = os.waitpid(pid, 0)
        os.close(master)
        self.assertEqual(os.waitstatus_to_exitcode(status), 0, screen)
        self.assertNotIn(b"secret pw", screen, "the password is not echoed")
        self.assertIn(os.path.join(self.dest, "p.txt").encode(), screen)


# ---------------------------------------------------------------- bad input

class BadInput(CliTestCase):
    """Each bad input: its status and its one failure line, the destination and the
    encrypted file unchanged, and nothing written outside the destination."""

    def check(self, path, password, status, text, exact=True, options=()):
        outside_before = tree(self.scratch)
        source_before = read(path) if os.path.isfile(path) else None
        times_before = os.stat(self.dest).st_mtime_ns
        result = self.run_cli("decrypt", *options, "-o", self.dest, path, password=password)
        self.assert_failure(result, status, text, exact, about=path)
        self.assertEqual(tree(self.scratch), outside_before, "nothing changed anywhere in the scratch folder")
        self.assertEqual(os.stat(self.dest).st_mtime_ns, times_before, "the destination keeps its time")
        if source_before is not None:
            self.assertEqual(read(path), source_before)

    def test_table(self):
        big = random.Random(7).randbytes(300_000)
        good_tgz = tar_gz([("a.txt", "file", b"alpha\n" * 100), ("blob.bin", "file", big)])
        v1 = fogwound_v1("right", good_tgz)
        old = fogwound_old("right", good_tgz)
        damaged = bytearray(v1)
        damaged[len(v1) // 2] ^= 0x01
        plain_tag = b"Fogwinder0000001" + v1[16:]
        old_broken_start = old[:10] + b"\n" + old[10:]
        unknown = bytes(range(64))
        case_change = b"u2FsdGVk" + old[8:]
        not_gzip = fogwound_v1("right", b"this is not gzip data at all" * 10)
        empty_archive = fogwound_v1("right", tar_gz([]))
        cases = [
            ("wrong password, version 1", "w.fogwound", v1, "wrong", 1, "Decryption failed: wrong password"),
            ("wrong password, old", "wo.fogwound", old, "wrong", 1, "Decryption failed: wrong password"),
            ("truncated, version 1", "t.fogwound", v1[:len(v1) // 2], "right", 1, "Decryption failed: the data is damaged"),
            ("truncated at a block boundary", "tb.fogwound", v1[:32 + 16 * 100], "right", 1,
             "Decryption failed: the data is damaged"),
            ("truncated, old", "to.fogwound", old[:len(old) // 2], "right", 1, "Decryption failed: the data is damaged"),
            ("damaged cipher text", "d.fogwound", bytes(damaged), "right", 1, "Decryption failed: the data is damaged"),
            ("unknown header", "u.fogwound", unknown, "right", 3, "App upgrade needed (or file corrupted)"),
            ("plain tag", "plain.fogwound", plain_tag, "right", 3, "App upgrade needed (or file corrupted)"),
            ("old magic in other case", "case.fogwound", case_change, "right", 3,
             "App upgrade needed (or file corrupted)"),
            ("31 bytes", "short.fogwound", v1[:31], "right", 4, "Preparation failed"),
            ("empty file", "empty.fogwound", b"", "right", 4, "Preparation failed"),
            ("old, line break in the first 24 characters", "lb.fogwound", old_broken_start, "right", 4,
             "Preparation failed"),
            ("plaintext is not gzip", "ng.fogwound", not_gzip, "right", 1, "Decryption failed: wrong password"),
            ("archive without entries", "none.fogwound", empty_archive, "right", 4, "Finalization failed"),
        ]
        for label, name, data, password, status, text in cases:
            with self.subTest(label):
                path = write(os.path.join(self.inputs, name), data)
                self.check(path, password, status, text)

    def test_damaged_gzip_data_inside_a_valid_cipher_stream(self):
        # One flipped byte inside an incompressible member: the tar stream still parses,
        # only gzip's CRC-32 tells.
        blob = random.Random(11).randbytes(200_000)
        tgz = bytearray(tar_gz([("blob.bin", "file", blob)], compresslevel=1))
        tgz[len(tgz) // 2] ^= 0x40
        for label, maker in [("version 1", fogwound_v1), ("old", fogwound_old)]:
            with self.subTest(label):
                path = write(os.path.join(self.inputs, f"crc-{label[0]}.fogwound"), maker("right", bytes(tgz)))
                self.check(path, "right", 1, "Decryption failed: the data is damaged")

    def test_folder_named_fogwound(self):
        folder = os.path.join(self.inputs, "x.fogwound")
        os.makedirs(folder)
        write(os.path.join(folder, "inside.txt"), b"i")
        self.check(folder, "right", 4, "Preparation failed")

    def test_not_one_fogwound_file(self):
        upper = write(os.path.join(self.inputs, "x.FOGWOUND"), fogwound_v1("right", tar_gz(HELLO_ARCHIVE)))
        other = write(os.path.join(self.inputs, "x.txt"), b"text")
        folder = os.path.join(self.inputs, "folder")
        os.makedirs(folder)
        for label, paths in [("capital extension", [upper]), ("other extension", [other]), ("a folder", [folder]),
                             ("all three", [upper, other, folder])]:
            with self.subTest(label):
                before = tree(self.scratch)
                code, out, err = self.run_cli("decrypt", "-o", self.dest, *paths, password="right")
                self.assertEqual((code, out), (6, ""), err)
                # One line for each file, naming it.
                self.assertEqual(err.splitlines(), [f"unfogwinder-cli: {path}: {NOT_SUPPORTED}" for path in paths])
                self.assertEqual(tree(self.scratch), before)

    def test_missing_files(self):
        missing = os.path.join(self.inputs, "missing.fogwound")
        self.check(missing, "right", 6, "File does not exist")

    def test_missing_destination_and_destination_that_is_a_file(self):
        path = write(os.path.join(self.inputs, "a.fogwound"), fogwound_v1("right", tar_gz(HELLO_ARCHIVE)))
        missing = os.path.join(self.scratch, "no-such-folder")
        before = tree(self.scratch)
        result = self.run_cli("decrypt", "-o", missing, path, password="right")
        self.assert_failure(result, 6, f"Extraction folder {missing} does not exist", about=path)
        self.assertFalse(os.path.exists(missing))
        a_file = write(os.path.join(self.scratch, "plain-file"), b"f")
        before = tree(self.scratch)
        result = self.run_cli("decrypt", "-o", a_file, path, password="right")
        self.assert_failure(result, 6, f"Extraction folder {a_file} is not a directory", about=path)
        self.assertEqual(tree(self.scratch), before)

    def test_read_only_destination_as_an_ordinary_user(self):
        path = write(os.path.join(self.inputs, "a.fogwound"), fogwound_v1("right", tar_gz(HELLO_ARCHIVE)))
        os.chmod(path, 0o644)
        read_only = os.path.join(self.scratch, "read-only")
        os.makedirs(read_only)
        write(os.path.join(read_only, "existing.txt"), b"e")
        os.chmod(read_only, 0o555)
        before = tree(self.scratch, skip=("home", "nobody-home", "bin"))
        result = self.run_as_ordinary_user("decrypt", "--password-stdin", "-o", read_only, path)
        self.assert_failure(result, 5, "No write access to location", about=path)
        self.assertEqual(tree(self.scratch, skip=("home", "nobody-home", "bin")), before)

    def test_size_that_cannot_be_calculated_as_an_ordinary_user(self):
        folder = os.path.join(self.inputs, "x.fogwound")
        os.makedirs(os.path.join(folder, "locked"))
        write(os.path.join(folder, "locked", "inside.txt"), b"i")
        os.chmod(folder, 0o755)
        os.chmod(os.path.join(folder, "locked"), 0o000)
        result = self.run_as_ordinary_user("decrypt", "--password-stdin", "-o", self.dest, folder)
        self.assert_failure(result, 6, "Unable to calculate size", about=folder)
        self.assertEqual(tree(self.dest), {})

    def test_unsafe_entry_paths_write_nothing_outside(self):
        outside = os.path.join(self.scratch, "outside")
        os.makedirs(outside)
        absolute_target = os.path.join(self.scratch, "absolute-target.txt")
        # Each refusal is its own failure (not a wrong password) and names the entry.
        cases = [
            ("dot-dot", [("a.txt", "file", b"a"), ("../escaped.txt", "file", b"evil")], "../escaped.txt"),
            ("dot-dot inside", [("sub", "dir", None), ("sub/../../escaped.txt", "file", b"evil")],
             "sub/../../escaped.txt"),
            ("absolute", [("a.txt", "file", b"a"), (absolute_target, "file", b"evil")], absolute_target),
            ("through a symbolic link", [("link", "symlink", outside), ("link/evil.txt", "file", b"evil")],
             "link/evil.txt"),
            ("through a relative symbolic link", [("rel", "symlink", "../outside"), ("rel/evil.txt", "file", b"e")],
             "rel/evil.txt"),
            ("control characters in the name", [("dev\x1b[31m\n", "chr", None)], "dev\\033[31m\\012"),
        ]
        for label, entries, refused in cases:
            with self.subTest(label):
                path = write(os.path.join(self.inputs, f"{label.replace(' ', '-')}.fogwound"),
                             fogwound_v1("right", tar_gz(entries)))
                before = tree(self.scratch)
                code, out, err = self.run_cli("decrypt", "-o", self.dest, path, password="right")
                self.assertEqual(out, "")
                self.assertEqual(code, 7, err)
                self.assert_one_failure_line(err, f"Unsafe item refused: {refused}", about=path)
                self.assertEqual(tree(self.scratch), before)
                self.assertFalse(os.path.exists(absolute_target))
                self.assertEqual(os.listdir(outside), [])

    def test_failures_with_delete_keep_the_file(self):
        path = write(os.path.join(self.inputs, "w.fogwound"), fogwound_v1("right", tar_gz(HELLO_ARCHIVE)))
        for option in ("--delete", "--trash"):
            with self.subTest(option):
                self.check(path, "wrong", 1, "Decryption failed: wrong password", options=(option,))


# ---------------------------------------------------------------- interruption

class Interrupt(CliTestCase):
    """A job interrupted mid-run: the reading hold keeps it there (after its first
    piece, part of it unpacked into the hidden folder) until the signal arrives."""

    def setUp(self):
        super().setUp()
        self.assertTrue(ReadingHold.built_into(CLI), "built without the test hooks: configure with UFW_TEST_SEAMS=ON")
        self.hold = ReadingHold(self.scratch)
        self.hold.engage()
        self.held_env = dict(self.env, **self.hold.env())

    def tearDown(self):
        self.hold.release()
        super().tearDown()

    def big_file(self):
        # Large enough that its first piece is a few per cent of it, so progress shows
        # before the hold; the hold, not the size, keeps the job running.
        rng = random.Random(3)
        entries = [(f"part-{i:02d}.bin", "file", rng.randbytes(64 << 10)) for i in range(16)]
        return write(os.path.join(self.inputs, "big.fogwound"), fogwound_v1("right", tar_gz(entries, 1)))

    def start_held(self, path):
        proc = subprocess.Popen(cli_command("decrypt", "--password-stdin", "--progress", "-o", self.dest, path),
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                env=self.held_env, start_new_session=True)
        proc.stdin.write(b"right\n")
        proc.stdin.close()
        return proc

    def read_until_progress(self, proc):
        """The lines on standard error up to the first progress line between 0 and 50 %."""
        lines = []
        while True:
            line = proc.stderr.readline()
            if not line:
                return lines
            lines.append(line.decode().strip())
            if re.fullmatch(r"\d+%", lines[-1]) and 0 < int(lines[-1][:-1]) < 50:
                self.hold.wait_until_holding(alive=lambda: proc.poll() is None)
                return lines

    def interrupt_mid_run(self, path, signum):
        self.hold.engage()
        proc = self.start_held(path)
        lines = self.read_until_progress(proc)
        proc.send_signal(signum)
        rest = proc.stderr.read().decode()
        out = proc.stdout.read().decode()
        proc.wait(timeout=120)
        proc.stderr.close()
        proc.stdout.close()
        return proc.returncode, out, lines, rest

    def test_sigint_and_sigterm_mid_decryption(self):
        path = self.big_file()
        source = read(path)
        for signum in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=signum.name):
                times_before = os.stat(self.dest).st_mtime_ns
                code, out, lines, rest = self.interrupt_mid_run(path, signum)
                self.assertEqual(os.stat(self.dest).st_mtime_ns, times_before, "the destination keeps its time")
                self.assertEqual(code, 130, (lines, rest))
                self.assertEqual(out, "")
                self.assertIn("unfogwinder-cli: Interrupted", rest.splitlines())
                self.assertEqual(tree(self.dest), {}, "the destination is unchanged")
                self.assertEqual(read(path), source)
                # What was already unpacked was removed: partial plaintext never goes to the Trash.
                trash_files = os.path.join(self.env["XDG_DATA_HOME"], "Trash", "files")
                self.assertEqual(os.listdir(trash_files) if os.path.isdir(trash_files) else [], [])

    def test_control_c_at_the_terminal_prompt_restores_the_echo(self):
        path = write(os.path.join(self.inputs, "a.fogwound"), fogwound_v1("right", tar_gz(HELLO_ARCHIVE)))
        pid, master = spawn_on_terminal(cli_command("decrypt", "-o", self.dest, path), self.env)
        screen = read_terminal(master, until=b"Password: ")
        self.assertIn(b"Password: ", screen)
        self.assertFalse(termios.tcgetattr(master)[3] & termios.ECHO, "echo is off while the password is typed")
        os.write(master, b"rig\x03")  # Control-C: the terminal sends SIGINT
        screen += read_terminal(master)
        _, status = os.waitpid(pid, 0)
        self.assertEqual(os.waitstatus_to_exitcode(status), 130, screen)
        self.assertIn(b"unfogwinder-cli: Interrupted", screen)
        self.assertTrue(termios.tcgetattr(master)[3] & termios.ECHO, "echo is back on")
        os.close(master)
        self.assertEqual(tree(self.dest), {})

    def test_sigint_while_waiting_for_the_password(self):
        path = write(os.path.join(self.inputs, "a.fogwound"), fogwound_v1("right", tar_gz(HELLO_ARCHIVE)))
        proc = subprocess.Popen(cli_command("decrypt", "--password-stdin", "-o", self.dest, path),
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                env=self.env, start_new_session=True)
        wait_until_waiting(proc.pid, signal.SIGINT, what="the program to wait for the password")
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=60)
        self.assertEqual(proc.returncode, 130)
        self.assertEqual(out, b"")
        self.assertEqual(err.decode().splitlines(), ["unfogwinder-cli: Interrupted"])
        self.assertEqual(tree(self.dest), {})

    def test_every_command_removes_what_killed_jobs_left(self):
        path = self.big_file()
        for command in (["info", path], ["defaults", "read"], ["list", "--password-stdin", path],
                        ["decrypt", "--password-stdin", path]):
            with self.subTest(command=command[0]):
                self.hold.engage()
                proc = self.start_held(path)
                self.read_until_progress(proc)  # killed while it unpacks into its hidden folder
                proc.kill()
                proc.wait(timeout=60)
                proc.stdout.close()
                proc.stderr.close()
                left = [name for name in os.listdir(self.dest) if name.startswith(".unfogwinder-")]
                self.assertEqual(len(left), 1, os.listdir(self.dest))
                # Any later command cleans up (decrypt then fails on the wrong password).
                self.run_cli(*command, "-o", self.dest, stdin_bytes=b"wrong\n") if command[0] == "decrypt" \
                    else self.run_cli(*command)
                self.assertEqual(os.listdir(self.dest), [])

    def test_signals_while_waiting_for_a_writer_of_a_password_fifo(self):
        path = write(os.path.join(self.inputs, "a.fogwound"), fogwound_v1("right", tar_gz(HELLO_ARCHIVE)))
        fifo = os.path.join(self.scratch, "password-fifo")
        os.mkfifo(fifo)
        for signum in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=signum.name):
                proc = subprocess.Popen(cli_command("decrypt", "--password-file", fifo, "-o", self.dest, path),
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        env=self.env, start_new_session=True)
                # Opening the FIFO waits for a writer.
                wait_until_waiting(proc.pid, signum, what="the program to wait for a writer of the FIFO")
                proc.send_signal(signum)
                out, err = proc.communicate(timeout=60)
                self.assertEqual(proc.returncode, 130, err)
                self.assertEqual(out, b"")
                self.assertEqual(err.decode().splitlines(), ["unfogwinder-cli: Interrupted"])
                self.assertEqual(tree(self.dest), {})


# ---------------------------------------------------------------- after success

class Deletion(CliTestCase):
    def test_delete_removes_the_file(self):
        path = self.example("hello.fogwound")
        code, out, _ = self.decrypt(path, EXAMPLE_PASSWORD, "--delete")
        self.assertEqual(code, 0)
        self.assertFalse(os.path.exists(path))
        self.assertTrue(os.path.isdir(out.strip()))

    def test_trash_moves_the_file_to_the_trash(self):
        path = self.example("hello-old.fogwound")
        code, out, _ = self.decrypt(path, EXAMPLE_PASSWORD, "--trash")
        self.assertEqual(code, 0)
        self.assertFalse(os.path.exists(path))
        trash = os.path.join(self.env["XDG_DATA_HOME"], "Trash")
        self.assertEqual(os.listdir(os.path.join(trash, "files")), ["hello-old.fogwound"])
        info = read(os.path.join(trash, "info", "hello-old.fogwound.trashinfo")).decode()
        self.assertIn("[Trash Info]", info)
        self.assertEqual(read(os.path.join(trash, "files", "hello-old.fogwound")),
                         read(os.path.join(EXAMPLES, "hello-old.fogwound")))

    def test_a_file_that_cannot_be_removed_afterwards_gives_one_warning(self):
        # The file lies in a folder that the user may not change: the decryption
        # succeeds, the removal cannot, and one line says so.
        locked = os.path.join(self.scratch, "locked-in")
        path = write(os.path.join(locked, "kept.fogwound"), fogwound_v1("right", tar_gz(HELLO_ARCHIVE)))
        os.chmod(path, 0o644)
        # The file's own name is printed escaped too.
        odd = write(os.path.join(locked, "esc\x1b[2J.fogwound"), fogwound_v1("right", tar_gz(HELLO_ARCHIVE)))
        os.chmod(odd, 0o644)
        os.chmod(locked, 0o755 if os.geteuid() == 0 else 0o555)
        for option, what in (("--delete", "deleted"), ("--trash", "moved to the Trash")):
            for encrypted, result, shown in ((path, "kept", path),
                                             (odd, "esc\x1b[2J", os.path.join(locked, "esc\\033[2J.fogwound"))):
                with self.subTest(option=option, file=shown):
                    dest = os.path.join(self.scratch, "dest" + option[1:] + str(len(shown)))
                    os.makedirs(dest)
                    os.chmod(dest, 0o777)
                    code, out, err = self.run_as_ordinary_user("decrypt", "--password-stdin", option, "-o", dest,
                                                               encrypted)
                    self.assertEqual(code, 0, err)
                    self.assertEqual(out, os.path.join(dest, result).replace("\x1b", "\\033") + "\n")
                    self.assertEqual(err.splitlines(),
                                     [f"unfogwinder-cli: warning: {shown} was decrypted but could not be {what}"])
                    self.assertTrue(os.path.isfile(encrypted))
        os.chmod(locked, 0o755)

    def test_tray_deletion_settings_do_not_apply(self):
        for key in ("OvDeleteAfterDecryptionUserDefault", "OvMoveToTrashAfterDecryptionUserDefault"):
            self.assertEqual(self.run_cli("defaults", "write", key, "true")[0], 0)
        path = self.example("hello.fogwound")
        code, _, _ = self.decrypt(path, EXAMPLE_PASSWORD)
        self.assertEqual(code, 0)
        self.assertTrue(os.path.exists(path))
        self.assertFalse(os.path.exists(os.path.join(self.env["XDG_DATA_HOME"], "Trash", "files",
                                                     "hello.fogwound")))
        # Nor does --delete reach the user's settings.
        code, _, _ = self.decrypt(path, EXAMPLE_PASSWORD, "--delete")
        self.assertEqual(code, 0)
        code, out, _ = self.run_cli("defaults", "read", "OvMoveToTrashAfterDecryptionUserDefault")
        self.assertEqual(out, "OvMoveToTrashAfterDecryptionUserDefault = 1\n")


# ---------------------------------------------------------------- progress and logging

class ProgressAndLogging(CliTestCase):
    def test_progress_lines_when_not_a_terminal(self):
        rng = random.Random(5)
        entries = [(f"f{i}.bin", "file", rng.randbytes(200_000)) for i in range(10)]
        path = write(os.path.join(self.inputs, "p.fogwound"), fogwound_v1("pw", tar_gz(entries, 1)))
        code, out, err = self.decrypt(path, "pw", "--progress")
        self.assertEqual(code, 0)
        self.assertEqual(len(out.splitlines()), 1)
        lines = err.splitlines()
        self.assertTrue(lines)
        for line in lines:
            self.assertRegex(line, r"^\d{1,3}%$")
        numbers = [int(line[:-1]) for line in lines]
        self.assertEqual(numbers, sorted(set(numbers)), "one line per new percentage")
        self.assertEqual(numbers[-1], 100)
        self.assertGreater(len(numbers), 2)

    def test_progress_bar_on_a_terminal(self):
        path = self.example("hello.fogwound")
        master, slave = pty.openpty()
        proc = subprocess.Popen(cli_command("decrypt", "--password-stdin", "--progress", "-o", self.dest, path),
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=slave, env=self.env,
                                start_new_session=True)
        os.close(slave)
        out, _ = proc.communicate(EXAMPLE_PASSWORD.encode() + b"\n", timeout=60)
        screen = read_terminal(master)
        os.close(master)
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(out.decode(), os.path.join(self.dest, "hello") + "\n")
        self.assertIn(b"\r[", screen)
        self.assertIn(b"] 100%", screen)
        self.assertTrue(screen.endswith(b"\n") or screen.endswith(b"\r\n"))

    def test_log_lines_only_with_verbose_twice(self):
        path = write(os.path.join(self.inputs, "w.fogwound"), fogwound_v1("right", tar_gz(HELLO_ARCHIVE)))
        for options in [(), ("-v",)]:
            with self.subTest(options=options):
                code, _, quiet_err = self.decrypt(path, "not-the-one", *options)
                self.assertEqual(code, 1)
                self.assert_one_failure_line(quiet_err, "Decryption failed: wrong password", about=path)
        code, out, verbose_err = self.decrypt(path, "not-the-one", "-vv")
        self.assertEqual((code, out), (1, ""))
        lines = verbose_err.splitlines()
        self.assertEqual(lines[-1], f"unfogwinder-cli: {path}: Decryption failed: wrong password")
        self.assertGreater(len(lines), 1)
        log_line = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} unfogwinder-cli\[\d+:\d+\] ")
        self.assertTrue(any(log_line.match(line) for line in lines[:-1]), verbose_err)
        self.assertTrue(any("Decryption failed" in line for line in lines[:-1]), verbose_err)
        self.assertNotIn("right", verbose_err)
        self.assertNotIn("not-the-one", verbose_err, "the password is never logged")

    def test_regular_usage_lines_follow_the_user_setting(self):
        path = self.example("hello.fogwound")
        self.assertEqual(self.run_cli("defaults", "write", "OvShouldLogRegularUsageToConsoleUserDefault", "yes")[0], 0)
        code, _, err = self.decrypt(path, EXAMPLE_PASSWORD, "-vv")
        self.assertEqual(code, 0)
        self.assertIn("Total size of file(s):", err)
        self.assertNotIn(EXAMPLE_PASSWORD, err)
        code, _, err = self.decrypt(path, EXAMPLE_PASSWORD)
        self.assertEqual((code, err), (0, ""))


# ---------------------------------------------------------------- other commands

class Info(CliTestCase):
    def test_formats_and_sizes(self):
        for name, format_name in [("hello.fogwound", "fogwinder0000001"), ("hello-old.fogwound", "old")]:
            with self.subTest(name):
                path = os.path.join(EXAMPLES, name)
                code, out, err = self.run_cli("info", path)
                self.assertEqual((code, err), (0, ""))
                self.assertEqual(out, f"format: {format_name}\nsize: {os.path.getsize(path)}\n")

    def test_bad_files(self):
        unknown = write(os.path.join(self.inputs, "u.fogwound"), bytes(range(40)))
        short = write(os.path.join(self.inputs, "s.fogwound"), TAG + bytes(15))
        cases = [(unknown, 3, "App upgrade needed (or file corrupted)"), (short, 4, "Preparation failed"),
                 (os.path.join(self.inputs, "none.fogwound"), 6, "File does not exist"),
                 (self.inputs, 4, "Preparation failed")]
        for path, status, text in cases:
            with self.subTest(path):
                self.assert_failure(self.run_cli("info", path), status, text)


class Defaults(CliTestCase):
    def settings_file(self):
        return os.path.join(self.env["XDG_CONFIG_HOME"], "unfogwinder", "unfogwinder.conf")

    def test_write_read_delete(self):
        KEY = "OvFirstLaunchDoneUserDefault"
        cases = [("true", "1"), ("yes", "1"), ("NO", "0"), ("false", "0"), ("42", "42"), ("-7", "-7"),
                 ("hello world", "hello world"), ("4.5x", "4.5x")]
        for value, shown in cases:
            with self.subTest(value=value):
                self.assertEqual(self.run_cli("defaults", "write", KEY, value), (0, "", ""))
                self.assertEqual(self.run_cli("defaults", "read", KEY), (0, f"{KEY} = {shown}\n", ""))
        self.assertTrue(os.path.isfile(self.settings_file()))
        self.assertIn(KEY, read(self.settings_file()).decode())
        self.assertEqual(self.run_cli("defaults", "delete", KEY), (0, "", ""))
        self.assert_failure(self.run_cli("defaults", "read", KEY), 1, f"The key {KEY} does not exist")
        self.assert_failure(self.run_cli("defaults", "delete", KEY), 1, f"The key {KEY} does not exist")

    def test_an_unknown_key_is_written_with_a_warning(self):
        # A script may set a key of a newer version; a typo should not pass unnoticed.
        for key in ("Bogus", "OvAlwaysAskUserDefaults", "ovalwaysaskuserdefault"):
            with self.subTest(key):
                code, out, err = self.run_cli("defaults", "write", key, "1")
                self.assertEqual((code, out), (0, ""))
                self.assertEqual(err, f"unfogwinder-cli: warning: {key} is not a key this version knows; "
                                      "written anyway\n")
                self.assertEqual(self.run_cli("defaults", "read", key), (0, f"{key} = 1\n", ""))
        for key in ("OvAlwaysAskUserDefault", "OvPanelAppearanceUserDefault",
                    "OvShouldLogRegularUsageToConsoleUserDefault", "OvBookmarkDataArrayUserDefault"):
            with self.subTest(key):
                self.assertEqual(self.run_cli("defaults", "write", key, "1"), (0, "", ""))

    def test_read_all_in_key_order(self):
        self.assertEqual(self.run_cli("defaults", "read"), (0, "", ""))
        self.run_cli("defaults", "write", "OvB", "2")
        self.run_cli("defaults", "write", "OvA", "true")
        self.assertEqual(self.run_cli("defaults", "read"), (0, "OvA = 1\nOvB = 2\n", ""))

    def test_the_tray_application_reads_what_was_written(self):
        # The value lands in the file that the application reads.
        self.run_cli("defaults", "write", "OvAlwaysAskUserDefault", "no")
        text = read(self.settings_file()).decode()
        self.assertRegex(text, r"OvAlwaysAskUserDefault\s*=\s*false")

    def test_usage_errors(self):
        for args in [("defaults",), ("defaults", "write", "K"), ("defaults", "read", "a", "b"),
                     ("defaults", "delete"), ("defaults", "frobnicate")]:
            with self.subTest(args=args):
                code, out, err = self.run_cli(*args)
                self.assertEqual((code, out), (2, ""))
                self.assertEqual(len(err.splitlines()), 1)


class List(CliTestCase):
    """`list` against GNU tar's verbose listing of the same plaintext archive."""

    def listing_archive(self):
        """A plaintext tar.gz with every kind of entry a listing shows."""
        raw = io.BytesIO()
        with tarfile.open(fileobj=raw, mode="w", format=tarfile.GNU_FORMAT) as archive:
            def add(name, kind=tarfile.REGTYPE, data=b"", mode=0o644, link="", uname="", gname="",
                    mtime=1700000000, uid=0, gid=0):
                info = tarfile.TarInfo(name)
                info.type, info.mode, info.linkname, info.mtime = kind, mode, link, mtime
                info.uname, info.gname, info.uid, info.gid = uname, gname, uid, gid
                info.size = len(data) if kind == tarfile.REGTYPE else 0
                archive.addfile(info, io.BytesIO(data) if kind == tarfile.REGTYPE else None)
            add("docs/", tarfile.DIRTYPE, mode=0o755, uname="alice", gname="staff", uid=1000, gid=50)
            add("docs/report.txt", data=b"x" * 12345, mode=0o640, uid=1000, gid=1000, mtime=1600000000)
            add("docs/with space.txt", data=b"spaced\n")
            add("docs/empty", data=b"")
            add("tool", data=b"#!/bin/sh\n", mode=0o4755)
            add("shared/", tarfile.DIRTYPE, mode=0o1777)
            add("docs/current", tarfile.SYMTYPE, mode=0o777, link="report.txt")
            add("docs/again.txt", tarfile.LNKTYPE, link="docs/report.txt")
            add("big.bin", data=os.urandom(300000))
        return gzip.compress(raw.getvalue(), mtime=0)

    @staticmethod
    def gnu_tar_entries(tgz):
        """(mode, owner/group, size, date, time, rest) of `tar -tv` for each entry."""
        out = subprocess.run(["tar", "-tvzf", "-"], input=tgz, stdout=subprocess.PIPE, check=True,
                             env=dict(os.environ, LC_ALL="C.UTF-8", TZ="UTC")).stdout.decode()
        return [tuple(line.split(None, 5)) for line in out.splitlines()]

    @staticmethod
    def listed_entries(out):
        return [tuple(line.split(None, 5)) for line in out.splitlines()]

    def test_long_form_matches_gnu_tar_for_both_formats(self):
        tgz = self.listing_archive()
        expected = self.gnu_tar_entries(tgz)
        self.assertEqual(len(expected), 9)
        env = dict(self.env, TZ="UTC")
        for label, data in [("v1", fogwound_v1("right", tgz)), ("old", fogwound_old("right", tgz))]:
            with self.subTest(label):
                path = write(os.path.join(self.inputs, f"{label}.fogwound"), data)
                before = tree(self.scratch)
                code, out, err = self.run_cli("list", "-l", "--password-stdin", path, stdin_bytes=b"right\n",
                                              env=env)
                self.assertEqual((code, err), (0, ""))
                self.assertEqual(self.listed_entries(out), expected)
                # Nothing was extracted, nothing was written anywhere.
                self.assertEqual(tree(self.scratch), before)

    def test_short_form_is_the_names_as_gnu_tar_gives_them(self):
        tgz = self.listing_archive()
        names = subprocess.run(["tar", "-tzf", "-"], input=tgz, stdout=subprocess.PIPE, check=True).stdout.decode()
        path = write(os.path.join(self.inputs, "names.fogwound"), fogwound_v1("right", tgz))
        password_file = write(os.path.join(self.scratch, "password"), b"right\n")
        code, out, err = self.run_cli("list", "--password-file", password_file, path)
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(out, names)

    def test_examples(self):
        for name in ("hello.fogwound", "hello-old.fogwound"):
            with self.subTest(name):
                code, out, err = self.run_cli("list", "--password-stdin", self.example(name),
                                              stdin_bytes=EXAMPLE_PASSWORD.encode() + b"\n")
                self.assertEqual((code, err), (0, ""))
                self.assertEqual(out, "hello.txt\nnotes/\nnotes/about.txt\nnotes/list.txt\n")

    def test_entries_that_decryption_refuses_are_marked(self):
        raw = io.BytesIO()
        with tarfile.open(fileobj=raw, mode="w", format=tarfile.GNU_FORMAT) as archive:
            def add(name, kind=tarfile.REGTYPE, link=""):
                info = tarfile.TarInfo(name)
                info.type, info.linkname, info.mtime = kind, link, 1700000000
                archive.addfile(info, io.BytesIO(b"") if kind == tarfile.REGTYPE else None)
            add("fine.txt")
            add("../escaped.txt")
            add("/etc/absolute.txt")
            add("link", tarfile.SYMTYPE, link="/tmp")
            add("link/through.txt")
            add("dev", tarfile.CHRTYPE)
            add("pipe", tarfile.FIFOTYPE)
            add("second-name", tarfile.LNKTYPE, link="/etc/passwd")
            add("also-fine", tarfile.LNKTYPE, link="fine.txt")
        path = write(os.path.join(self.inputs, "hostile.fogwound"), fogwound_v1("right", gzip.compress(raw.getvalue())))
        before = tree(self.scratch)
        code, out, err = self.run_cli("list", "--password-stdin", path, stdin_bytes=b"right\n")
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(out.splitlines(), [
            "fine.txt",
            "../escaped.txt  [refused: path with ..]",
            "/etc/absolute.txt  [refused: absolute path]",
            "link",
            "link/through.txt  [refused: path through the symbolic link link]",
            "dev  [refused: character device]",
            "pipe  [refused: FIFO]",
            "second-name  [refused: hard link to something other than a regular file of this archive]",
            "also-fine",
        ])
        self.assertEqual(tree(self.scratch), before)
        # The same archive fails to decrypt, and leaves the destination as it was.
        code, _, _ = self.decrypt(path, "right")
        self.assertNotEqual(code, 0)
        self.assertEqual(os.listdir(self.dest), [])

    def test_control_characters_in_names_are_escaped(self):
        path = write(os.path.join(self.inputs, "odd.fogwound"),
                     fogwound_v1("right", tar_gz([("line\nbreak\x1b[31m.txt", "file", b"x")])))
        code, out, err = self.run_cli("list", "--password-stdin", path, stdin_bytes=b"right\n")
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(out, "line\\012break\\033[31m.txt\n")

    def test_failures_have_the_statuses_of_decrypt(self):
        good = self.example("hello.fogwound")
        damaged = write(os.path.join(self.inputs, "damaged.fogwound"),
                        fogwound_v1("right", tar_gz([("a.txt", "file", os.urandom(5000))])[:-40]))
        unknown = write(os.path.join(self.inputs, "unknown.fogwound"), b"not a fogwound header at all, really")
        short = write(os.path.join(self.inputs, "short.fogwound"), b"tiny")
        other = write(os.path.join(self.inputs, "other.txt"), b"plain")
        # (operands, stdin, status, failure text, output): the listing streams, so the
        # entries before the damage are shown.
        cases = [
            ((good,), b"wrong\n", 1, "Decryption failed", ""),
            ((damaged,), b"right\n", 1, "Decryption failed", "a.txt\n"),
            ((unknown,), b"right\n", 3, "App upgrade needed (or file corrupted)", ""),
            ((short,), b"right\n", 4, "Preparation failed", ""),
            ((os.path.join(self.inputs, "missing.fogwound"),), b"right\n", 6, "File does not exist", ""),
            ((other,), b"right\n", 6, NOT_SUPPORTED, ""),
            ((good, other), b"right\n", 6, NOT_SUPPORTED, ""),
        ]
        for operands, stdin, status, text, listed in cases:
            with self.subTest(operands=operands):
                code, out, err = self.run_cli("list", "--password-stdin", *operands, stdin_bytes=stdin)
                self.assertEqual(code, status, err)
                self.assertEqual(out, listed)
                # The line names the file, as decrypt's does, when there is one.
                about = f"{operands[0]}: " if len(operands) == 1 else ""
                self.assertEqual(err, f"unfogwinder-cli: {about}{text}\n")
                # decrypt ends the same way (it takes several files: the other cases test those).
                if len(operands) == 1:
                    decrypted, _, _ = self.run_cli("decrypt", "--password-stdin", "-o", self.dest, *operands,
                                                   stdin_bytes=stdin)
                    self.assertEqual(decrypted, status)

    def test_usage_errors(self):
        path = self.example("hello.fogwound")
        for args in [("list",), ("list", "--frobnicate", path), ("list", path),
                     ("list", "--password-stdin", "--password-file", "x", path), ("list", "--password-file")]:
            with self.subTest(args=args):
                code, out, err = self.run_cli(*args)
                self.assertEqual((code, out), (2, ""))
                self.assertEqual(len(err.splitlines()), 1, err)


class RealArchives(CliTestCase):
    """Archives as GNU tar and bsdtar write them, decrypted and listed in both formats, against
    what GNU tar makes of the same plaintext."""

    def pack(self, command, folder, *names, cwd=None):
        """The gzip-compressed tar that `command` (tar or bsdtar with its options) writes of `names`."""
        return subprocess.run(command + ["-czf", "-", "-C", folder, *names], stdout=subprocess.PIPE, check=True,
                              cwd=cwd or self.scratch, env=dict(os.environ, LC_ALL="C.UTF-8")).stdout

    def fogwound_files(self, name, tgz):
        return [write(os.path.join(self.inputs, f"{name}-v1.fogwound"), fogwound_v1("right", tgz)),
                write(os.path.join(self.inputs, f"{name}-old.fogwound"), fogwound_old("right", tgz))]

    def gnu_tar_listing(self, tgz, long_form):
        return subprocess.run(["tar", "-tvzf" if long_form else "-tzf", "-"], input=tgz, stdout=subprocess.PIPE,
                              check=True, env=dict(os.environ, LC_ALL="C.UTF-8", TZ="UTC")).stdout.decode()

    def assert_listed_as_gnu_tar_lists(self, path, tgz):
        for locale in ("C", "C.UTF-8", "POSIX"):
            for long_form in (False, True):
                with self.subTest(path=os.path.basename(path), locale=locale, long_form=long_form):
                    code, out, err = self.run_cli("list", *(["-l"] if long_form else []), "--password-stdin", path,
                                                  stdin_bytes=b"right\n",
                                                  env=dict(self.env, LC_ALL=locale, TZ="UTC"))
                    self.assertEqual((code, err), (0, ""))
                    expected = self.gnu_tar_listing(tgz, long_form)
                    if long_form:
                        self.assertEqual([line.split(None, 5) for line in out.splitlines()],
                                         [line.split(None, 5) for line in expected.splitlines()])
                    else:
                        self.assertEqual(out, expected)

    def assert_decrypted_as_gnu_tar_extracts(self, path, tgz):
        for locale in ("C", "C.UTF-8"):
            with self.subTest(path=os.path.basename(path), locale=locale):
                shutil.rmtree(self.dest)
                os.makedirs(self.dest)
                code, out, err = self.run_cli("decrypt", "--password-stdin", "-o", self.dest, path,
                                              stdin_bytes=b"right\n", env=dict(self.env, LC_ALL=locale))
                self.assertEqual((code, err), (0, ""))
                reference = os.path.join(self.scratch, "reference")
                shutil.rmtree(reference, ignore_errors=True)
                gnu_tar_extract(tgz, reference)
                (only,) = os.listdir(reference)
                self.assert_result_line(out, os.path.join(self.dest, only))
                self.assertEqual(tree(os.path.join(self.dest, only)), tree(os.path.join(reference, only)))

    def test_non_ascii_names_and_owners_in_pax_records(self):
        source = os.path.join(self.scratch, "source")
        write(os.path.join(source, "Photos", "Été à Paris.jpg"), b"jpeg\n")
        write(os.path.join(source, "Photos", "café", "東京.txt"), b"tokyo\n")
        os.symlink("café", os.path.join(source, "Photos", "über"))
        writers = [("posix", ["tar", "--format=posix", "--owner=Jürgen:1000", "--group=Grün:1000"]),
                   ("bsdtar", ["bsdtar", "--uname", "Jürgen", "--gname", "Grün"])]
        for label, command in writers:
            tgz = self.pack(command, source, "Photos")
            for path in self.fogwound_files(label, tgz):
                self.assert_listed_as_gnu_tar_lists(path, tgz)
                self.assert_decrypted_as_gnu_tar_extracts(path, tgz)

    def test_gnu_incremental_archives(self):
        source = os.path.join(self.scratch, "source")
        write(os.path.join(source, "project", "a.txt"), b"a\n")
        write(os.path.join(source, "project", "sub", "b.txt"), b"b\n" * 1000)
        os.makedirs(os.path.join(source, "project", "empty"))
        tgz = self.pack(["tar", "-g", os.path.join(self.scratch, "snapshot")], source, "project")
        for path in self.fogwound_files("incremental", tgz):
            self.assert_listed_as_gnu_tar_lists(path, tgz)
            self.assert_decrypted_as_gnu_tar_extracts(path, tgz)

    def test_hard_links_without_a_usable_target_are_refused_by_both(self):
        def archive(target):
            raw = io.BytesIO()
            with tarfile.open(fileobj=raw, mode="w", format=tarfile.GNU_FORMAT) as tar:
                info = tarfile.TarInfo("a.txt")
                info.size = 2
                tar.addfile(info, io.BytesIO(b"a\n"))
                for name, link in (("second", "a.txt"), ("h", target)):
                    info = tarfile.TarInfo(name)
                    info.type, info.linkname = tarfile.LNKTYPE, link
                    tar.addfile(info)
            return gzip.compress(raw.getvalue(), mtime=0)
        cases = [("empty target", "", "hard link without a target"),
                 ("target ending in a slash", "a.txt/",
                  "hard link to something other than a regular file of this archive")]
        for label, target, reason in cases:
            with self.subTest(label):
                path = write(os.path.join(self.inputs, "links.fogwound"), fogwound_v1("right", archive(target)))
                code, out, err = self.run_cli("list", "--password-stdin", path, stdin_bytes=b"right\n")
                self.assertEqual((code, err), (0, ""))
                self.assertEqual(out.splitlines(), ["a.txt", "second", f"h  [refused: {reason}]"])
                result = self.decrypt(path, "right")
                self.assert_failure(result, 7, "Unsafe item refused: h", about=path)
                self.assertEqual(os.listdir(self.dest), [])


class Destination(CliTestCase):
    """What the destination and the working directory do to a decryption."""

    def ordinary_user_folder(self, name):
        """A folder the user of run_as_ordinary_user may write to."""
        folder = os.path.join(self.scratch, name)
        os.makedirs(folder)
        if os.geteuid() == 0:
            os.chown(folder, 65534, 65534)
        return folder

    def test_the_working_directory_does_not_matter(self):
        path = write(os.path.join(self.inputs, "photos.fogwound"),
                     fogwound_v1("right", tar_gz([("a.txt", "file", b"a\n"), ("b.txt", "file", b"b\n")])))
        os.chmod(path, 0o644)
        # What the user does to the folder the program then starts in (its own folder, so the owner
        # bits count; as root the program runs as nobody, who owns it).
        cases = [("a folder the user may enter but not list", "chmod 311 ."),
                 ("a folder the user may no longer enter", "chmod 200 ."),
                 ("a folder that was removed", 'rmdir "$PWD"')]
        for label, change in cases:
            for output in (True, False):
                with self.subTest(label, output=output):
                    for leftover in ("out", "parent"):  # of a failed case before
                        self.release(os.path.join(self.scratch, leftover))
                    dest = self.ordinary_user_folder("out")
                    encrypted = path if output else shutil.copy(path, dest)
                    os.chmod(encrypted, 0o644)
                    cwd = self.ordinary_user_folder("parent/cwd")
                    if os.geteuid() == 0:
                        os.chown(os.path.dirname(cwd), 65534, 65534)
                    args = ("decrypt", "--password-stdin", *(("-o", dest) if output else ()), encrypted)
                    code, out, err = self.run_as_ordinary_user_inside(cwd, change, args)
                    self.assertEqual((code, err), (0, ""))
                    self.assert_result_line(out, os.path.join(dest, "photos"))
                    self.assertEqual(read(os.path.join(dest, "photos", "b.txt")), b"b\n")

    @staticmethod
    def release(folder):
        for root, dirs, _ in os.walk(folder):
            for name in dirs:
                os.chmod(os.path.join(root, name), 0o755)
        shutil.rmtree(folder, ignore_errors=True)

    def test_a_single_item_whose_longest_name_is_taken_gets_a_shorter_free_one(self):
        cases = [("ASCII", "r" * 251 + ".txt", "r" * 249 + " 2.txt"),
                 ("UTF-8", "\u00e9" * 125 + ".txt", "\u00e9" * 124 + " 2.txt")]
        for label, name, free in cases:
            with self.subTest(label):
                self.assertLessEqual(len(name.encode()), 255)
                write(os.path.join(self.dest, name), b"taken\n")
                path = write(os.path.join(self.inputs, "one.fogwound"),
                             fogwound_v1("right", tar_gz([(name, "file", b"mine\n")])))
                code, out, err = self.decrypt(path, "right")
                self.assertEqual((code, err), (0, ""))
                self.assert_result_line(out, os.path.join(self.dest, free))
                self.assertEqual(read(os.path.join(self.dest, free)), b"mine\n")
                self.assertEqual(read(os.path.join(self.dest, name)), b"taken\n")
                shutil.rmtree(self.dest)
                os.makedirs(self.dest)

    def test_names_the_destination_cannot_hold(self):
        # 100 CJK characters are 300 bytes: more than ext4, xfs and tmpfs take in one name (255).
        long_name = "\u6771" * 100
        cases = [("file", [(long_name + ".txt", "file", b"x\n")]),
                 ("folder", [(long_name, "dir", None), (long_name + "/in.txt", "file", b"in\n")]),
                 ("symbolic link", [(long_name, "symlink", "a.txt")]),
                 ("deep file", [("d", "dir", None), ("d/" + long_name, "file", b"deep\n")])]
        for label, entries in cases:
            with self.subTest(label):
                tgz = tar_gz([("a.txt", "file", b"a\n"), *entries, ("z.txt", "file", b"z\n")])
                path = write(os.path.join(self.inputs, "names.fogwound"), fogwound_v1("right", tgz))
                before = tree(self.scratch)
                # tarfile stores folders with a slash at the end; the line names the entry as stored.
                name = entries[-1][0] if label != "folder" else long_name + "/"
                result = self.decrypt(path, "right")
                self.assert_failure(result, 8, f"Unable to write item: {name}: File name too long", about=path)
                self.assertEqual(tree(self.scratch), before)

    def test_a_full_destination(self):
        """A small tmpfs: out of blocks while data is written, and out of inodes while items are made."""
        big = random.Random(3).randbytes(600_000)
        cases = [("out of room for the data", "size=1m", [(f"big{n}.bin", "file", big) for n in range(3)]),
                 ("out of inodes", "size=8m,nr_inodes=16",
                  [("many", "dir", None)] + [(f"many/{n}.txt", "file", b"n") for n in range(40)])]
        for label, options, entries in cases:
            with self.subTest(label):
                path = write(os.path.join(self.inputs, "full.fogwound"), fogwound_v1("right", tar_gz(entries)))
                small = os.path.join(self.scratch, "small")
                os.makedirs(small, exist_ok=True)
                code, out, err = self.run_on_small_filesystem(small, options, path)
                self.assertEqual((code, out), (8, ""), err)
                self.assert_one_failure_line(err, "Not enough disk space", about=path)

    def run_on_small_filesystem(self, folder, options, path):
        """Decrypts into a tmpfs mounted on `folder` with `options`: as root directly, else in a user and
        mount namespace of its own (where that is not allowed the case cannot run, and says so)."""
        decrypt = [CLI, *with_decrypt_options(("decrypt", "--password-stdin", "-q", "-o", folder, path))]
        if os.geteuid() == 0:
            subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", folder], check=True)
            try:
                proc = subprocess.run(decrypt, input=b"right\n", stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                      env=self.env, timeout=120, start_new_session=True)
                self.assertEqual(os.listdir(folder), [], "a failed job leaves nothing in the destination")
            finally:
                subprocess.run(["umount", folder], check=True)
        else:
            script = 'mount -t tmpfs -o "$1" tmpfs "$2" && shift 2 && "$@"; status=$?; ls -A "$0"; exit $status'
            probe = subprocess.run(["unshare", "--user", "--map-root-user", "--mount", "true"],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if probe.returncode != 0:
                self.skipTest("neither root nor allowed to make a user namespace: no small file system to fill")
            proc = subprocess.run(["unshare", "--user", "--map-root-user", "--mount", "sh", "-c", script, folder,
                                   options, folder, *decrypt], input=b"right\n", stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, env=self.env, timeout=120, start_new_session=True)
        return proc.returncode, proc.stdout.decode(errors="replace"), proc.stderr.decode(errors="replace")

    def run_as_ordinary_user_inside(self, cwd, change, args):
        """Runs the program as run_as_ordinary_user does, started in `cwd` after `change` (a shell
        command run there as that user)."""
        self.run_as_ordinary_user("--version")  # puts the user's copy of the program in place
        binary = os.path.join(self.scratch, "bin", "unfogwinder-cli")
        command = ["sh", "-c", f'cd "$1" && {change} && shift && exec "$@"', "sh", cwd, binary,
                   *with_decrypt_options(args)]
        env = dict(self.env)
        if os.geteuid() == 0:
            nobody_home = os.path.join(self.scratch, "nobody-home")
            env.update(HOME=nobody_home, XDG_CONFIG_HOME=nobody_home + "/.config",
                       XDG_DATA_HOME=nobody_home + "/.local/share", XDG_STATE_HOME=nobody_home + "/.local/state")
            command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"] + command
        proc = subprocess.run(command, input=b"right\n", stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                              timeout=120, start_new_session=True)
        return proc.returncode, proc.stdout.decode(), proc.stderr.decode()



# ---------------------------------------------------------------- escaping

# (label, name as bytes, as printed): C0, DEL, C1 as raw bytes and as UTF-8, invalid
# UTF-8, and valid non-ASCII text, which passes unchanged.
ESCAPED_NAMES = [
    ("ESC", b"esc\x1b[31m.txt", "esc\\033[31m.txt"),
    ("line feed", b"line\nfeed.txt", "line\\012feed.txt"),
    ("DEL", b"del\x7f.txt", "del\\177.txt"),
    ("raw C1 CSI", b"csi\x9b2J.txt", "csi\\2332J.txt"),
    ("UTF-8 C1 CSI", "csi\u009b2J.txt".encode(), "csi\\302\\2332J.txt"),
    ("invalid UTF-8", b"caf\xe9.txt", "caf\\351.txt"),
    ("valid non-ASCII", "café.txt".encode(), "café.txt"),
]


def reference_escape(name):
    """What a name prints as, by Python's own UTF-8 decoder: each byte of invalid UTF-8, and
    each byte of a C0, DEL or C1 character, as a backslash and three octal digits."""
    shown = ""
    for char in name.decode("utf-8", "surrogateescape"):
        code = ord(char)
        if 0xDC80 <= code <= 0xDCFF:
            shown += f"\\{code - 0xDC00:03o}"
        elif code < 0x20 or 0x7F <= code <= 0x9F:
            shown += "".join(f"\\{byte:03o}" for byte in char.encode())
        else:
            shown += char
    return shown


def tar_gz_raw(entries):
    """entries: (name bytes, kind, payload, extra) with kind 'file', 'symlink' (target bytes), 'chr';
    extra: uname/gname bytes. GNU format: the names' bytes go into the headers as they are."""
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w", format=tarfile.GNU_FORMAT, encoding="utf-8",
                      errors="surrogateescape") as archive:
        for name, kind, payload, extra in entries:
            info = tarfile.TarInfo(os.fsdecode(name))
            info.mtime = 1700000000
            info.uname = os.fsdecode(extra.get("uname", b""))
            info.gname = os.fsdecode(extra.get("gname", b""))
            if kind == "file":
                info.size, info.mode = len(payload), 0o644
                archive.addfile(info, io.BytesIO(payload))
            elif kind == "symlink":
                info.type, info.linkname = tarfile.SYMTYPE, os.fsdecode(payload)
                archive.addfile(info)
            elif kind == "chr":
                info.type, info.devmajor, info.devminor = tarfile.CHRTYPE, 1, 3
                archive.addfile(info)
    return gzip.compress(raw.getvalue(), mtime=0)


def assert_terminal_safe(test, data, context):
    """No C0 control but line feeds, no DEL, no C1 (raw or UTF-8), only valid UTF-8."""
    text = data.decode("utf-8")  # raises on invalid UTF-8
    for char in text:
        code = ord(char)
        test.assertFalse((code < 0x20 and char != "\n") or 0x7f <= code <= 0x9f,
                         f"{context}: raw U+{code:04X} in {text!r}")


class Escaping(CliTestCase):
    def test_the_table_agrees_with_python(self):
        for label, name, shown in ESCAPED_NAMES:
            self.assertEqual(reference_escape(name), shown, label)

    def run_raw(self, *args, stdin_bytes=b"right\n"):
        proc = subprocess.run(cli_command(*args), input=stdin_bytes, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              cwd=self.scratch, env=self.env, timeout=120, start_new_session=True)
        return proc.returncode, proc.stdout, proc.stderr

    def test_list_and_long_list_escape_names_owners_groups_and_link_targets(self):
        for label, name, shown in ESCAPED_NAMES:
            with self.subTest(label):
                owner = name[:12]
                entries = [(name, "file", b"x", {"uname": owner, "gname": owner}),
                           (b"link-" + name, "symlink", name, {})]
                path = write(os.path.join(self.inputs, "names.fogwound"), fogwound_v1("right", tar_gz_raw(entries)))
                code, out, err = self.run_raw("list", "--password-stdin", path)
                self.assertEqual((code, err), (0, b""))
                self.assertEqual(out.decode().splitlines(), [shown, "link-" + shown])
                code, out, err = self.run_raw("list", "-l", "--password-stdin", path)
                self.assertEqual((code, err), (0, b""))
                assert_terminal_safe(self, out, label)
                first, second = out.decode().splitlines()
                shown_owner = reference_escape(owner)
                self.assertIn(f" {shown_owner}/{shown_owner} ", first)
                self.assertTrue(first.endswith(" " + shown), first)
                self.assertTrue(second.endswith(f" link-{shown} -> {shown}"), second)

    def test_decrypt_verbose_names_and_unsafe_refusals(self):
        for label, name, shown in ESCAPED_NAMES:
            with self.subTest(label):
                shutil.rmtree(self.dest)
                os.makedirs(self.dest)
                good = write(os.path.join(self.inputs, "good.fogwound"),
                             fogwound_v1("right", tar_gz_raw([(name, "file", b"x", {}), (b"b", "file", b"y", {})])))
                code, out, err = self.run_raw("decrypt", "--password-stdin", "-v", "-o", self.dest, good)
                self.assertEqual(code, 0, err)
                self.assertEqual(err.decode().splitlines(), [shown, "b"])
                # The item itself has its own name on disk, byte for byte.
                self.assertEqual(sorted(os.listdir(os.path.join(self.dest.encode(), b"good"))), sorted([name, b"b"]))
                refused = write(os.path.join(self.inputs, "refused.fogwound"),
                                fogwound_v1("right", tar_gz_raw([(name, "chr", None, {})])))
                code, out, err = self.run_raw("decrypt", "--password-stdin", "-vv", "-o", self.dest, refused)
                self.assertEqual((code, out), (7, b""), err)
                self.assertEqual(err.decode().splitlines()[-1],
                                 f"unfogwinder-cli: {refused}: Unsafe item refused: {shown}")
                # The diagnostic log lines too.
                assert_terminal_safe(self, err, label)

    def test_the_file_name_in_failure_lines(self):
        for label, name, shown in ESCAPED_NAMES:
            with self.subTest(label):
                missing = os.path.join(self.inputs.encode(), name + b".fogwound")
                shown_path = f"{self.inputs}/{shown}.fogwound"
                for command in ("decrypt", "list"):
                    code, out, err = self.run_raw(command, "--password-stdin", os.fsdecode(missing))
                    self.assertEqual((code, out), (6, b""), err)
                    self.assertEqual(err.decode(), f"unfogwinder-cli: {shown_path}: File does not exist\n")
                wrong = write(os.fsdecode(os.path.join(self.inputs.encode(), name + b".fogwound")),
                              fogwound_v1("other", tar_gz(HELLO_ARCHIVE)))
                for command in ("decrypt", "list"):
                    code, out, err = self.run_raw(command, "--password-stdin", "-vv", wrong)
                    self.assertEqual((code, out), (1, b""), err)
                    # Only the decryption's early password check tells a wrong password apart.
                    text = "Decryption failed: wrong password" if command == "decrypt" else "Decryption failed"
                    self.assertEqual(err.decode().splitlines()[-1], f"unfogwinder-cli: {shown_path}: {text}")
                    assert_terminal_safe(self, err, label)
                os.remove(wrong)


# ---------------------------------------------------------------- several files, pipes, standard output

class SeveralFiles(CliTestCase):
    def make(self, name, password="right", entries=None):
        return write(os.path.join(self.inputs, name), fogwound_v1(password, tar_gz(entries or HELLO_ARCHIVE)))

    def test_each_file_runs_and_the_first_failure_sets_the_status(self):
        single = [("only.txt", "file", b"single")]
        old = write(os.path.join(self.inputs, "old.fogwound"), fogwound_old("right", tar_gz(HELLO_ARCHIVE)))
        cases = [
            # (label, [(name, password it was made with, status of its own)], exit status)
            ("all succeed", [("a.fogwound", "right", 0), ("old.fogwound", None, 0), ("s.fogwound", "right", 0)], 0),
            ("a wrong password in the middle", [("a.fogwound", "right", 0), ("w.fogwound", "other", 1),
                                                ("s.fogwound", "right", 0)], 1),
            ("missing first, then wrong", [("missing.fogwound", None, 6), ("w.fogwound", "other", 1),
                                           ("a.fogwound", "right", 0)], 6),
            ("wrong first, then missing", [("w.fogwound", "other", 1), ("missing.fogwound", None, 6)], 1),
            ("not a .fogwound file and an unknown header", [("x.txt", None, 6), ("u.fogwound", None, 3),
                                                            ("a.fogwound", "right", 0)], 6),
            ("the same file twice", [("a.fogwound", "right", 0), ("a.fogwound", "right", 0)], 0),
        ]
        for label, files, status in cases:
            with self.subTest(label):
                shutil.rmtree(self.dest)
                os.makedirs(self.dest)
                paths = []
                for name, password, _ in files:
                    path = os.path.join(self.inputs, name)
                    if name == "x.txt":
                        write(path, b"text")
                    elif name == "u.fogwound":
                        write(path, bytes(range(64)))
                    elif password is not None and name != "old.fogwound":
                        self.make(name, password, single if name == "s.fogwound" else None)
                    paths.append(path)
                code, out, err = self.run_cli("decrypt", "-o", self.dest, *paths, password="right")
                self.assertEqual(code, status, err)
                # One result line per success, in order; one failure line per failure.
                expected_out, expected_err = [], []
                taken = {}
                for (name, _, own), path in zip(files, paths):
                    if own == 0:
                        base = "only.txt" if name == "s.fogwound" else name[:-len(".fogwound")]
                        taken[base] = taken.get(base, 0) + 1
                        result = base if taken[base] == 1 else f"{base} {taken[base]}"
                        expected_out.append(os.path.join(self.dest, result))
                    else:
                        text = {1: "Decryption failed: wrong password", 3: "App upgrade needed (or file corrupted)",
                                6: NOT_SUPPORTED if name == "x.txt" else "File does not exist"}[own]
                        expected_err.append(f"unfogwinder-cli: {path}: {text}")
                self.assertEqual(out.splitlines(), expected_out)
                self.assertEqual(sorted(err.splitlines()), sorted(expected_err))
                for line in expected_out:
                    self.assertTrue(os.path.exists(line), line)

    def test_the_password_is_asked_once(self):
        paths = [self.make("a.fogwound"), self.make("b.fogwound"), self.make("c.fogwound")]
        pid, master = spawn_on_terminal(cli_command("decrypt", "-o", self.dest, *paths), self.env)
        screen = read_terminal(master, until=b"Password: ")
        os.write(master, b"right\n")
        screen += read_terminal(master)
        _, status = os.waitpid(pid, 0)
        os.close(master)
        self.assertEqual(os.waitstatus_to_exitcode(status), 0, screen)
        self.assertEqual(screen.count(b"Password: "), 1, screen)
        self.assertEqual(sorted(os.listdir(self.dest)), ["a", "b", "c"])

    def test_nothing_to_run_asks_no_password(self):
        code, out, err = self.run_cli("decrypt", "-o", self.dest, os.path.join(self.inputs, "m1.fogwound"),
                                      os.path.join(self.inputs, "m2.fogwound"))
        self.assertEqual((code, out), (6, ""))
        self.assertEqual(len(err.splitlines()), 2, err)


class StandardInput(CliTestCase):
    def setUp(self):
        super().setUp()
        self.password = write(os.path.join(self.scratch, "password"), b"right\n")

    def pipe(self, data, *options):
        args = ["decrypt", *options, "--password-file", self.password]
        proc = subprocess.run(cli_command(*args, "-"), input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              cwd=self.scratch, env=self.env, timeout=120, start_new_session=True)
        return proc.returncode, proc.stdout.decode(), proc.stderr.decode()

    def test_decrypts_from_a_pipe_like_a_file(self):
        big = random.Random(3).randbytes(300_000)  # more than the replayed head
        tgz = tar_gz([("a.txt", "file", b"alpha\n"), ("big.bin", "file", big), ("d", "dir", None)])
        for label, data, reference in [("version 1", fogwound_v1("right", tgz), openssl_decrypt_v1),
                                       ("old", fogwound_old("right", tgz), openssl_decrypt_old)]:
            with self.subTest(label):
                shutil.rmtree(self.dest)
                os.makedirs(self.dest)
                code, out, err = self.pipe(data, "-o", self.dest)
                self.assertEqual((code, err), (0, ""))
                self.assert_result_line(out, os.path.join(self.dest, "stdin"))
                expected = os.path.join(self.scratch, "reference-" + label)
                gnu_tar_extract(reference("right", data), expected)
                self.assertEqual(tree(os.path.join(self.dest, "stdin")), tree(expected))

    def test_redirected_file_and_fifo(self):
        data = fogwound_v1("right", tar_gz(HELLO_ARCHIVE))
        path = write(os.path.join(self.inputs, "r.fogwound"), data)
        password = write(os.path.join(self.scratch, "password"), b"right\n")
        with open(path, "rb") as source:
            proc = subprocess.run(cli_command("decrypt", "--password-file", password, "-o", self.dest, "-"),
                                  stdin=source, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env,
                                  timeout=120)
        self.assertEqual((proc.returncode, proc.stderr), (0, b""))
        self.assertEqual(proc.stdout.decode(), os.path.join(self.dest, "stdin") + "\n")
        fifo = os.path.join(self.inputs, "f.fogwound")
        os.mkfifo(fifo)
        writer = subprocess.Popen(["sh", "-c", 'cat "$1" > "$2"', "sh", path, fifo])
        code, out, err = self.run_cli("decrypt", "--password-file", password, "-o", self.dest, fifo)
        writer.wait(timeout=60)
        self.assertEqual((code, err), (0, ""))
        self.assert_result_line(out, os.path.join(self.dest, "f"))
        self.assertEqual(tree(os.path.join(self.dest, "f")), tree(os.path.join(self.dest, "stdin")))

    def test_failures_have_the_statuses_of_a_file_and_leave_nothing(self):
        tgz = tar_gz(HELLO_ARCHIVE)
        v1 = fogwound_v1("right", tgz)
        cases = [
            ("wrong password", fogwound_v1("other", tgz), 1, "Decryption failed: wrong password"),
            ("truncated", v1[:len(v1) // 2], 1, "Decryption failed: the data is damaged"),
            ("unknown header", bytes(range(64)), 3, "App upgrade needed (or file corrupted)"),
            ("31 bytes", v1[:31], 4, "Preparation failed"),
            ("empty", b"", 4, "Preparation failed"),
            ("unsafe entry", fogwound_v1("right", tar_gz([("../up.txt", "file", b"e")])), 7,
             "Unsafe item refused: ../up.txt"),
        ]
        for label, data, status, text in cases:
            with self.subTest(label):
                before = tree(self.scratch)
                code, out, err = self.pipe(data, "-o", self.dest)
                self.assertEqual((code, out), (status, ""), err)
                self.assert_one_failure_line(err, text, about="-")
                self.assertEqual(tree(self.scratch), before)

    def test_progress_counts_bytes(self):
        data = fogwound_v1("right", tar_gz([("r.bin", "file", random.Random(9).randbytes(3_000_000))], 1))
        code, _, err = self.pipe(data, "-o", self.dest, "--progress")
        self.assertEqual(code, 0, err)
        lines = err.splitlines()
        for line in lines:
            self.assertRegex(line, r"^\d+ bytes$")
        counts = [int(line.split()[0]) for line in lines]
        self.assertEqual(counts, sorted(set(counts)))
        self.assertEqual(counts[-1], len(data))
        self.assertGreater(len(counts), 1)

    def test_usage_errors(self):
        data = fogwound_v1("right", tar_gz(HELLO_ARCHIVE))
        password = write(os.path.join(self.scratch, "password"), b"right\n")
        cases = [
            ("no destination", ["--password-file", password, "-"]),
            ("the password on standard input too", ["--password-stdin", "-o", self.dest, "-"]),
            ("standard input twice", ["--password-file", password, "-o", self.dest, "-", "-"]),
            ("--delete", ["--password-file", password, "--delete", "-o", self.dest, "-"]),
            ("--trash", ["--password-file", password, "--trash", "-o", self.dest, "-"]),
        ]
        for label, args in cases:
            with self.subTest(label):
                code, out, err = self.run_cli("decrypt", *args, stdin_bytes=data)
                self.assertEqual((code, out), (2, ""), err)
                self.assertEqual(len(err.splitlines()), 1, err)
        self.assertEqual(os.listdir(self.dest), [])
        # Standard input a terminal.
        pid, master = spawn_on_terminal(cli_command("decrypt", "--password-file", password, "-o", self.dest, "-"),
                                        self.env)
        screen = read_terminal(master)
        _, status = os.waitpid(pid, 0)
        os.close(master)
        self.assertEqual(os.waitstatus_to_exitcode(status), 2, screen)
        self.assertIn(b"terminal", screen)


class ToStdout(CliTestCase):
    def to_stdout(self, path, password="right", *options, stdin_bytes=None):
        proc = subprocess.run(cli_command("decrypt", "--password-stdin", "--to-stdout", *options, path),
                              input=stdin_bytes if stdin_bytes is not None else password.encode() + b"\n",
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env, timeout=120,
                              start_new_session=True)
        return proc.returncode, proc.stdout, proc.stderr.decode()

    def test_output_is_what_openssl_decrypts_and_tar_lists(self):
        tgz = tar_gz(HELLO_ARCHIVE + [("big.bin", "file", random.Random(4).randbytes(400_000))])
        expected_names = subprocess.run(["tar", "-tzf", "-"], input=tgz, stdout=subprocess.PIPE,
                                        check=True).stdout
        for label, data, reference in [("version 1", fogwound_v1("right", tgz), openssl_decrypt_v1),
                                       ("old", fogwound_old("right", tgz), openssl_decrypt_old)]:
            with self.subTest(label):
                path = write(os.path.join(self.inputs, "o.fogwound"), data)
                before = tree(self.scratch)
                code, out, err = self.to_stdout(path)
                self.assertEqual((code, err), (0, ""))
                self.assertEqual(out, reference("right", data))
                listed = subprocess.run(["tar", "-tzf", "-"], input=out, stdout=subprocess.PIPE, check=True).stdout
                self.assertEqual(listed, expected_names)
                self.assertEqual(tree(self.scratch), before, "nothing is made next to the file")

    def test_into_a_pipe_to_tar(self):
        path = write(os.path.join(self.inputs, "p.fogwound"), fogwound_v1("right", tar_gz(HELLO_ARCHIVE)))
        password = write(os.path.join(self.scratch, "password"), b"right\n")
        command = " ".join([*(f"'{word}'" for word in cli_command("decrypt", "--password-file", password,
                                                                 "--to-stdout", path)), "| tar -tzf -"])
        proc = subprocess.run(["bash", "-o", "pipefail", "-c", command], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, env=self.env, timeout=120)
        self.assertEqual((proc.returncode, proc.stderr), (0, b""))
        self.assertEqual(proc.stdout.decode().splitlines(), ["hello.txt", "docs/", "docs/readme.md"])
        # Standard input to standard output.
        with open(path, "rb") as source:
            proc = subprocess.run(cli_command("decrypt", "--password-file", password, "--to-stdout", "-"),
                                  stdin=source, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env,
                                  timeout=120)
        self.assertEqual((proc.returncode, proc.stderr), (0, b""))
        self.assertEqual(proc.stdout, openssl_decrypt_v1("right", read(path)))

    def test_a_wrong_password_on_standard_input_writes_nothing(self):
        # The password check reads the stream's first blocks again, as it does a file's.
        password = write(os.path.join(self.scratch, "password"), b"right\n")
        tgz = tar_gz(HELLO_ARCHIVE)
        for label, data in [("version 1", fogwound_v1("other", tgz)), ("old", fogwound_old("other", tgz))]:
            with self.subTest(label):
                proc = subprocess.run(cli_command("decrypt", "--password-file", password, "--to-stdout", "-"),
                                      input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env,
                                      timeout=120)
                self.assertEqual((proc.returncode, proc.stdout), (1, b""), proc.stderr)
                self.assertEqual(proc.stderr.decode(), "unfogwinder-cli: -: Decryption failed: wrong password\n")

    def test_failures(self):
        blob = random.Random(12).randbytes(300_000)
        tgz = tar_gz([("blob.bin", "file", blob)], compresslevel=1)
        crc_damaged = bytearray(tgz)
        crc_damaged[len(tgz) // 2] ^= 0x40
        v1 = fogwound_v1("right", tgz)
        cases = [
            # (label, data, password, status, text, whether output began)
            ("wrong password", v1, "wrong", 1, "Decryption failed: wrong password", False),
            ("unknown header", bytes(range(64)), "right", 3, "App upgrade needed (or file corrupted)", False),
            ("31 bytes", v1[:31], "right", 4, "Preparation failed", False),
            ("damaged gzip data", fogwound_v1("right", bytes(crc_damaged)), "right", 1,
             "Decryption failed: the data is damaged", True),
            ("truncated cipher text", v1[:len(v1) // 2 + 5], "right", 1, "Decryption failed: the data is damaged",
             True),
            # The early password check cannot tell plaintext that is not gzip from a wrong password.
            ("not gzip", fogwound_v1("right", b"plain text, not gzip" * 100), "right", 1,
             "Decryption failed: wrong password", False),
        ]
        for label, data, password, status, text, began in cases:
            with self.subTest(label):
                path = write(os.path.join(self.inputs, "f.fogwound"), data)
                code, out, err = self.to_stdout(path, password)
                self.assertEqual(code, status, err)
                self.assert_one_failure_line(err, text, about=path)
                self.assertEqual(len(out) > 0, began, len(out))

    def test_usage_errors(self):
        path = write(os.path.join(self.inputs, "u.fogwound"), fogwound_v1("right", tar_gz(HELLO_ARCHIVE)))
        other = write(os.path.join(self.inputs, "v.fogwound"), read(path))
        for label, options, files in [("-o", ["-o", self.dest], [path]), ("two files", [], [path, other]),
                                      ("--delete", ["--delete"], [path]), ("--trash", ["--trash"], [path])]:
            with self.subTest(label):
                code, out, err = self.to_stdout(*files[:1], "right", *options, *files[1:])
                self.assertEqual((code, out), (2, b""), err)
                self.assertEqual(len(err.splitlines()), 1, err)
        # A terminal as standard output.
        pid, master = spawn_on_terminal(cli_command("decrypt", "--password-file", "/dev/null", "--to-stdout", path),
                                        self.env)
        screen = read_terminal(master)
        _, status = os.waitpid(pid, 0)
        os.close(master)
        self.assertEqual(os.waitstatus_to_exitcode(status), 2, screen)
        self.assertIn(b"standard output is a terminal", screen)
        self.assertNotIn(b"\x1f\x8b", screen)
        self.assertTrue(os.path.isfile(path))


class Verbose(CliTestCase):
    def test_each_extracted_item_one_line_on_stderr(self):
        entries = HELLO_ARCHIVE + [("docs/sub", "dir", None), ("docs/sub/link", "symlink", "../readme.md")]
        tgz = tar_gz(entries)
        names = subprocess.run(["tar", "-tzf", "-"], input=tgz, stdout=subprocess.PIPE, check=True).stdout.decode()
        path = write(os.path.join(self.inputs, "v.fogwound"), fogwound_v1("right", tgz))
        log_line = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} unfogwinder-cli\[\d+:\d+\] ")
        for options in [("-v",), ("--verbose",), ("-v", "-q"), ("-vv",), ("-v", "-v")]:
            with self.subTest(options=options):
                shutil.rmtree(self.dest)
                os.makedirs(self.dest)
                self.run_cli("defaults", "write", "OvShouldLogRegularUsageToConsoleUserDefault", "yes")
                code, out, err = self.decrypt(path, "right", *options)
                self.assertEqual(code, 0, err)
                self.assertEqual(out, "" if "-q" in options else os.path.join(self.dest, "v") + "\n")
                # As tar -t names them, in the archive's order; log lines only from -vv on.
                items = [line for line in err.splitlines() if not log_line.match(line)]
                self.assertEqual(items, names.splitlines())
                verbosity = options.count("-v") + options.count("--verbose") + 2 * options.count("-vv")
                self.assertEqual(any(log_line.match(line) for line in err.splitlines()), verbosity >= 2, err)


class Usage(CliTestCase):
    def test_version(self):
        code, out, err = self.run_cli("--version")
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(out, f"unfogwinder-cli {VERSION}\n" if VERSION else out)
        self.assertRegex(out, r"^unfogwinder-cli \d+\.\d+\.\d+\n$")

    def test_version_with_arguments_is_a_usage_error(self):
        for args in [("--version", "extra"), ("-V", "decrypt"), ("--version", "--help")]:
            with self.subTest(args=args):
                code, out, err = self.run_cli(*args)
                self.assertEqual((code, out), (2, ""))
                self.assertEqual(len(err.splitlines()), 1, err)

    def test_help(self):
        for args in [("--help",), ("decrypt", "--help"), ("list", "--help"), ("info", "--help"), ("defaults", "--help")]:
            with self.subTest(args=args):
                code, out, err = self.run_cli(*args)
                self.assertEqual((code, err), (0, ""))
                self.assertIn("Usage:", out)
        code, out, _ = self.run_cli("--help")
        for word in ("decrypt", "list", "info", "defaults", "--version"):
            self.assertIn(word, out)
        for status in ("7 unsafe item refused", "8 not enough disk space or unable to write item"):
            self.assertIn(status, " ".join(out.split()), "every exit status is listed")

    def test_usage_errors_are_status_2_with_one_line(self):
        path = self.example("hello.fogwound")
        cases = [("decrypt", "--frobnicate", path), ("decrypt", "-x", path), ("decrypt", path, "-o"),
                 ("decrypt", "--password-stdin"), ("decrypt", "--password-file"), ("frobnicate",),
                 ("info",), ("info", "a", "b"), ("decrypt", "--output=", "--password-stdin", path)]
        for args in cases:
            with self.subTest(args=args):
                code, out, err = self.run_cli(*args, stdin_bytes=b"fogwinder-example\n")
                self.assertEqual((code, out), (2, ""), err)
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertTrue(err.startswith("unfogwinder-cli: "), err)
        self.assertEqual(tree(self.inputs), {"hello.fogwound": tree(self.inputs)["hello.fogwound"]})

    def test_no_arguments(self):
        code, out, err = self.run_cli()
        self.assertEqual((code, out), (2, ""))
        self.assertIn("Usage:", err)

    def test_the_password_never_appears_in_the_argument_list(self):
        path = self.example("hello.fogwound")
        proc = subprocess.Popen(cli_command("decrypt", "--password-stdin", "-o", self.dest, path),
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                env=self.env, start_new_session=True)
        # The program itself, not the moment before it was started (it waits for the password).
        wait_until(lambda: os.path.realpath(f"/proc/{proc.pid}/exe") == os.path.realpath(CLI), what="the exec")
        with open(f"/proc/{proc.pid}/cmdline", "rb") as f:
            self.assertNotIn(EXAMPLE_PASSWORD.encode(), f.read())
        out, _ = proc.communicate(EXAMPLE_PASSWORD.encode() + b"\n", timeout=60)
        self.assertEqual(proc.returncode, 0)
        self.assertNotIn(EXAMPLE_PASSWORD.encode(), out)


# ---------------------------------------------------------------- resource limits

# A user id no process on the machine has: RLIMIT_NPROC counts the processes of the
# real user, so the limit means the same on every machine (and root is exempt).
LIMITED_UID = 61727


class ResourceLimits(CliTestCase):
    """The job under limits on memory, processes and descriptors: it fits its threads
    and descriptors to what it may have and produces the result, or fails cleanly
    (never by a signal, never as "Decryption failed", no hidden folder left)."""

    FILES = 300

    def setUp(self):
        super().setUp()
        rng = random.Random(19)
        entries = [(f"{i % 10}", "dir", None) for i in range(10)]
        entries += [(f"{i % 10}/d{i % 13}/f{i}", "file", rng.randbytes(30 * 1024)) for i in range(self.FILES)]
        tgz = tar_gz(entries)
        self.reference = os.path.join(self.scratch, "reference")
        gnu_tar_extract(tgz, self.reference)
        self.archive = write(os.path.join(self.inputs, "many.fogwound"), fogwound_v1("right", tgz))
        os.chmod(self.archive, 0o644)
        os.chmod(self.inputs, 0o755)
        os.chmod(self.dest, 0o777)

    def run_limited(self, limits, jobs, as_user=False, env=None, options=()):
        """Runs a decryption under prlimit's `limits` (e.g. "--as=286720"); with
        `as_user`, as a user of its own when the tests run as root."""
        command = [CLI, "decrypt", "--jobs", str(jobs), *options, "--password-stdin", "-o", self.dest, self.archive]
        run_env = dict(self.env, **(env or {}))
        if as_user and os.geteuid() == 0:
            home = os.path.join(self.scratch, "limited-home")
            os.makedirs(home, exist_ok=True)
            os.chown(home, LIMITED_UID, LIMITED_UID)
            run_env.update(HOME=home, XDG_CONFIG_HOME=home + "/.config", XDG_DATA_HOME=home + "/.local/share",
                           XDG_STATE_HOME=home + "/.local/state", XDG_CACHE_HOME=home + "/.cache")
            command = ["setpriv", f"--reuid={LIMITED_UID}", f"--regid={LIMITED_UID}", "--clear-groups", "--"] + command
        command = ["prlimit", *limits, "--"] + command
        proc = subprocess.run(command, input=b"right\n", stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              env=run_env, timeout=240, start_new_session=True)
        return proc.returncode, proc.stdout.decode(errors="replace"), proc.stderr.decode(errors="replace")

    def assert_no_hidden_folder(self):
        hidden = [name for name in os.listdir(self.dest) if name.startswith(".unfogwinder-")]
        self.assertEqual(hidden, [])

    def assert_extracted(self, result):
        code, out, err = result
        self.assertEqual((code, err), (0, ""))
        self.assert_result_line(out, os.path.join(self.dest, "many"))
        self.assertEqual(tree(os.path.join(self.dest, "many")), tree(self.reference))
        self.assert_no_hidden_folder()
        shutil.rmtree(os.path.join(self.dest, "many"))

    def assert_extracted_or_failed_cleanly(self, result):
        code, out, err = result
        self.assertGreaterEqual(code, 0, f"killed by signal {-code}: {err}")
        self.assert_no_hidden_folder()
        if code == 0:
            self.assert_extracted(result)
            return
        self.assertNotIn("Decryption failed", err)
        self.assertEqual(code, 4, err)
        self.assertEqual(out, "")

    def test_few_processes_left_still_extract(self):
        # Not as root, the limit counts this user's processes, which may be many:
        # the job then gets no thread at all, and must work all the same.
        for nproc, jobs in ((2, 1), (2, 4), (4, 4), (1, 16)):
            with self.subTest(nproc=nproc, jobs=jobs):
                self.assert_extracted(self.run_limited([f"--nproc={nproc}"], jobs, as_user=True))

    def test_no_thread_left_for_the_trash_hands_over_on_the_job_thread(self):
        os.chmod(self.inputs, 0o777)
        os.chmod(self.archive, 0o666)
        self.assert_extracted(self.run_limited(["--nproc=1"], 4, as_user=True, options=("--trash",)))
        self.assertFalse(os.path.exists(self.archive))
        home = os.path.join(self.scratch, "limited-home") if os.geteuid() == 0 else self.home
        self.assertEqual(os.listdir(os.path.join(home, ".local", "share", "Trash", "files")), ["many.fogwound"])

    def test_few_descriptors_left_still_extract(self):
        for nofile, jobs in ((64, 64), (32, 16), (24, 4)):
            with self.subTest(nofile=nofile, jobs=jobs):
                self.assert_extracted(self.run_limited([f"--nofile={nofile}"], jobs))

    def test_too_few_descriptors_for_even_one_writer_say_so(self):
        # Below what the entry loop itself needs (the program, its file and the
        # destination take the first few), at set-up or at the first items.
        for nofile in (6, 7, 8):
            with self.subTest(nofile=nofile):
                code, out, err = self.run_limited([f"--nofile={nofile}"], 1)
                self.assertEqual((code, out), (8, ""), err)
                (line,) = err.splitlines()
                self.assertTrue(line.startswith(f"unfogwinder-cli: {self.archive}: Unable to write item: "), line)
                self.assertTrue(line.endswith(": Too many open files"), line)
                self.assert_no_hidden_folder()

    def test_little_memory_left_never_crashes(self):
        # The parallel gzip decoder is forced on, so that its workers run whatever the cores.
        for kib in (286720, 204800, 163840, 131072, 81920, 65536):
            for jobs in (1, 4):
                with self.subTest(address_space_kib=kib, jobs=jobs):
                    self.assert_extracted_or_failed_cleanly(
                        self.run_limited([f"--as={kib * 1024}"], jobs, env={"UFW_ENGINE_PARALLEL_INFLATE": "1"}))


def main():
    global CLI, VERSION, DECRYPT_OPTIONS
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--version")
    parser.add_argument("--jobs", help="writer threads of every decryption (default: the program's)")
    options, rest = parser.parse_known_args()
    CLI = os.path.abspath(options.cli)
    VERSION = options.version
    DECRYPT_OPTIONS = ("--jobs", options.jobs) if options.jobs else ()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
