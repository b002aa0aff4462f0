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


def read_terminal(master, until=None, timeout=60.0, idle=0.5):
    """What the program writes to its terminal: up to `until`, or until the terminal
    closes or stays quiet for `idle` seconds."""
    screen = b""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and not (until is not None and until in screen):
        ready, _, _ = select.select([master], [], [], idle)
        if not ready:
            if until is None:
                break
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

    def run_as_ordinary_user(self, *args, stdin_bytes=b"right\n"):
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
                              env=env, timeout=120, start_new_session=True)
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
            ("wrong password, version 1", "w.fogwound", v1, "wrong", 1, "Decryption failed"),
            ("wrong password, old", "wo.fogwound", old, "wrong", 1, "Decryption failed"),
            ("truncated, version 1", "t.fogwound", v1[:len(v1) // 2], "right", 1, "Decryption failed"),
            ("truncated at a block boundary", "tb.fogwound", v1[:32 + 16 * 100], "right", 1, "Decryption failed"),
            ("truncated, old", "to.fogwound", old[:len(old) // 2], "right", 1, "Decryption failed"),
            ("damaged cipher text", "d.fogwound", bytes(damaged), "right", 1, "Decryption failed"),
            ("unknown header", "u.fogwound", unknown, "right", 3, "App upgrade needed (or file corrupted)"),
            ("plain tag", "plain.fogwound", plain_tag, "right", 3, "App upgrade needed (or file corrupted)"),
            ("old magic in other case", "case.fogwound", case_change, "right", 3,
             "App upgrade needed (or file corrupted)"),
            ("31 bytes", "short.fogwound", v1[:31], "right", 4, "Preparation failed"),
            ("empty file", "empty.fogwound", b"", "right", 4, "Preparation failed"),
            ("old, line break in the first 24 characters", "lb.fogwound", old_broken_start, "right", 4,
             "Preparation failed"),
            ("plaintext is not gzip", "ng.fogwound", not_gzip, "right", 1, "Decryption failed"),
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
                self.check(path, "right", 1, "Decryption failed")

    def test_folder_named_fogwound(self):
        folder = os.path.join(self.inputs, "x.fogwound")
        os.makedirs(folder)
        write(os.path.join(folder, "inside.txt"), b"i")
        self.check(folder, "right", 4, "Preparation failed")

    def test_not_one_fogwound_file(self):
        upper = write(os.path.join(self.inputs, "x.FOGWOUND"), fogwound_v1("right", tar_gz(HELLO_ARCHIVE)))
        other = write(os.path.join(self.inputs, "x.txt"), b"text")
        second = write(os.path.join(self.inputs, "y.fogwound"), read(upper))
        third = write(os.path.join(self.inputs, "z.fogwound"), read(upper))
        folder = os.path.join(self.inputs, "folder")
        os.makedirs(folder)
        for label, paths in [("capital extension", [upper]), ("other extension", [other]),
                             ("two .fogwound files", [second, third]), ("a folder", [folder])]:
            with self.subTest(label):
                before = tree(self.scratch)
                result = self.run_cli("decrypt", "-o", self.dest, *paths, password="right")
                # The line names the file when there is one.
                self.assert_failure(result, 6, NOT_SUPPORTED, about=paths[0] if len(paths) == 1 else None)
                self.assertEqual(tree(self.scratch), before)

    def test_missing_files(self):
        missing = os.path.join(self.inputs, "missing.fogwound")
        self.check(missing, "right", 6, "File does not exist")
        present = write(os.path.join(self.inputs, "p.fogwound"), b"x" * 40)
        before = tree(self.scratch)
        result = self.run_cli("decrypt", "-o", self.dest, present, missing, password="right")
        self.assert_failure(result, 6, "Some file(s) do not exist")
        self.assertEqual(tree(self.scratch), before)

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
            ("control characters in the name", [("dev\x1b[31m\n", "chr", None)], "dev\\x1b[31m\\x0a"),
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
                self.check(path, "wrong", 1, "Decryption failed", options=(option,))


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
        os.chmod(locked, 0o755 if os.geteuid() == 0 else 0o555)
        for option, what in (("--delete", "deleted"), ("--trash", "moved to the Trash")):
            with self.subTest(option):
                dest = os.path.join(self.scratch, "dest" + option[1:])
                os.makedirs(dest)
                os.chmod(dest, 0o777)
                code, out, err = self.run_as_ordinary_user("decrypt", "--password-stdin", option, "-o", dest, path)
                self.assertEqual(code, 0, err)
                self.assertEqual(out, os.path.join(dest, "kept") + "\n")
                self.assertEqual(err.splitlines(),
                                 [f"unfogwinder-cli: warning: {path} was decrypted but could not be {what}"])
                self.assertTrue(os.path.isfile(path))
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
        screen = read_terminal(master, idle=0.2)
        os.close(master)
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(out.decode(), os.path.join(self.dest, "hello") + "\n")
        self.assertIn(b"\r[", screen)
        self.assertIn(b"] 100%", screen)
        self.assertTrue(screen.endswith(b"\n") or screen.endswith(b"\r\n"))

    def test_log_lines_only_with_verbose(self):
        path = write(os.path.join(self.inputs, "w.fogwound"), fogwound_v1("right", tar_gz(HELLO_ARCHIVE)))
        code, _, quiet_err = self.decrypt(path, "wrong")
        self.assertEqual(code, 1)
        self.assert_one_failure_line(quiet_err, "Decryption failed", about=path)
        code, out, verbose_err = self.decrypt(path, "wrong", "-v")
        self.assertEqual((code, out), (1, ""))
        lines = verbose_err.splitlines()
        self.assertEqual(lines[-1], f"unfogwinder-cli: {path}: Decryption failed")
        self.assertGreater(len(lines), 1)
        log_line = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} unfogwinder-cli\[\d+:\d+\] ")
        self.assertTrue(any(log_line.match(line) for line in lines[:-1]), verbose_err)
        self.assertTrue(any("Decryption failed" in line for line in lines[:-1]), verbose_err)
        self.assertNotIn("right", verbose_err)
        self.assertNotIn("wrong", verbose_err, "the password is never logged")

    def test_regular_usage_lines_follow_the_user_setting(self):
        path = self.example("hello.fogwound")
        self.assertEqual(self.run_cli("defaults", "write", "OvShouldLogRegularUsageToConsoleUserDefault", "yes")[0], 0)
        code, _, err = self.decrypt(path, EXAMPLE_PASSWORD, "-v")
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
        cases = [("true", "1"), ("yes", "1"), ("NO", "0"), ("false", "0"), ("42", "42"), ("-7", "-7"),
                 ("hello world", "hello world"), ("4.5x", "4.5x")]
        for value, shown in cases:
            with self.subTest(value=value):
                self.assertEqual(self.run_cli("defaults", "write", "OvTestKey", value), (0, "", ""))
                self.assertEqual(self.run_cli("defaults", "read", "OvTestKey"), (0, f"OvTestKey = {shown}\n", ""))
        self.assertTrue(os.path.isfile(self.settings_file()))
        self.assertIn("OvTestKey", read(self.settings_file()).decode())
        self.assertEqual(self.run_cli("defaults", "delete", "OvTestKey"), (0, "", ""))
        self.assert_failure(self.run_cli("defaults", "read", "OvTestKey"), 1, "The key OvTestKey does not exist")
        self.assert_failure(self.run_cli("defaults", "delete", "OvTestKey"), 1, "The key OvTestKey does not exist")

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
        self.assertEqual(out, "line\\x0abreak\\x1b[31m.txt\n")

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
                self.assertIn(text, err)
                self.assertEqual(len(err.splitlines()), 1, err)
                # decrypt ends the same way.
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
        self.assertIn("7 unsafe item refused", " ".join(out.split()), "every exit status is listed")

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
