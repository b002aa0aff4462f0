#!/usr/bin/env python3
"""Hostile archives end to end through unfogwinder-cli, as root and as an
unprivileged user (nobody), since what gets through differs between the two.

Archives are made with Python's tarfile (independently of the program and of
the C++ fixture writer), encrypted with hashlib and the openssl command line.
Each case asserts that nothing beside the destination changed (a snapshot of
names, types, modes, owners, contents, link targets, times, xattrs with ACLs and
inode flags), that a refused archive leaves the destination exactly as it was
with "Unsafe item refused" and the entry's name (exit status 7) when extraction
refuses an entry as unsafe, with "Decryption failed: the data is damaged" (exit
status 1) when the data itself is damaged, or with "Unable to write item" (exit
status 8) when the destination cannot hold an entry, and that what an accepted archive produced can be moved
and removed by the user who decrypted it. Sparse files in archives written by
GNU tar and bsdtar, and files carrying attributes that cannot be restored, must
come out as GNU tar extracts them from the same tar.

    hostile_e2e.py --cli PATH [--as-user root|nobody|current]
"""

import argparse
import base64
import fcntl
import gzip
import hashlib
import io
import os
import shutil
import stat
import struct
import subprocess
import sys
import tarfile
import tempfile

PASSWORD = "hostile-password"
TAG = bytes(b ^ 0xFF for b in b"Fogwinder0000001")
NOBODY = 65534
FS_IOC_GETFLAGS = 0x80086601
FS_IMMUTABLE_FL = 0x10
FS_APPEND_FL = 0x20

CLI = None
# Options every decryption gets (--jobs N from the command line of this script).
DECRYPT_OPTIONS = ()


# ---------------------------------------------------------------- archives

class Tar:
    def __init__(self):
        self.raw = io.BytesIO()
        self.archive = tarfile.open(fileobj=self.raw, mode="w", format=tarfile.PAX_FORMAT)

    def add(self, name, kind="file", data=b"", mode=None, link="", pax=None, major=0, minor=0, mtime=1700000000):
        info = tarfile.TarInfo(name)
        info.mtime = mtime
        info.type = {"file": tarfile.REGTYPE, "dir": tarfile.DIRTYPE, "symlink": tarfile.SYMTYPE,
                     "hardlink": tarfile.LNKTYPE, "chr": tarfile.CHRTYPE, "blk": tarfile.BLKTYPE,
                     "fifo": tarfile.FIFOTYPE}[kind]
        info.mode = mode if mode is not None else (0o755 if kind == "dir" else 0o644)
        info.linkname = link
        info.devmajor, info.devminor = major, minor
        info.pax_headers = dict(pax or {})
        if kind == "file":
            info.size = len(data)
            self.archive.addfile(info, io.BytesIO(data))
        elif kind in ("hardlink", "symlink") and data:
            # A pax link that carries a body (tarfile will not write one).
            info.size = len(data)
            if kind == "symlink":
                info.pax_headers["size"] = str(len(data))
            block = info.tobuf(tarfile.PAX_FORMAT, "utf-8", "surrogateescape")
            padded = data + b"\0" * (-len(data) % 512)
            self.archive.fileobj.write(block + padded)
            self.archive.offset += len(block) + len(padded)
        else:
            self.archive.addfile(info)
        return self

    def raw_bytes(self, data):
        self.archive.fileobj.write(data)
        self.archive.offset += len(data)
        return self

    def finish(self):
        self.archive.close()
        return self.raw.getvalue()


def fogwound(plaintext):
    salt = bytes(range(16))
    derived = hashlib.pbkdf2_hmac("sha512", PASSWORD.encode(), salt, 50000, 48)
    cipher = subprocess.run(["openssl", "enc", "-aes-256-cbc", "-K", derived[:32].hex(), "-iv", derived[32:].hex()],
                            input=plaintext, stdout=subprocess.PIPE, check=True).stdout
    return TAG + salt + cipher


CAP_SETUID = base64.b64encode(struct.pack("<IIIII", 0x02000001, 1 << 7, 0, 0, 0)).decode()
ACL_ALL = "user::rwx,group::rwx,other::rwx,user:65533:rwx,mask::rwx"


def cases():
    """(name, archive builder taking the stage folder, expectation: ('unsafe', refused entry) | 'refused' (damaged
    data) | 'unwritable' (the destination cannot hold it) | 'extracted' | 'either')"""
    out = []
    for absolute in (True, False):
        for body in (b"overwritten\n", b""):
            def build(stage, absolute=absolute, body=body):
                target = os.path.join(stage, "outside", "victim") if absolute else "../outside/victim"
                return (Tar().add("sl", "symlink", link=target)
                        .add("h", "hardlink", data=body, mode=0o6777, link="sl", pax={"SCHILY.acl.access": ACL_ALL})
                        .finish())
            out.append((f"hard link to {'an absolute' if absolute else 'a relative'} symlink"
                        f"{' with a body' if body else ''}", build, ("unsafe", "h")))
    out += [
        ("hard link out by dot-dot", lambda s: Tar().add("h", "hardlink", link="../outside/victim").finish(),
         ("unsafe", "h")),
        ("hard link out by absolute path",
         lambda s: Tar().add("h", "hardlink", link=os.path.join(s, "outside", "victim")).finish(), ("unsafe", "h")),
        ("hard link to a file of the archive",
         lambda s: Tar().add("f", data=b"mine\n").add("g", "hardlink", link="f").finish(), "extracted"),
        ("pax hard link that carries its target's data",
         lambda s: Tar().add("f", data=b"mine\n").add("g", "hardlink", data=b"mine\n", link="f",
                                                    pax={"size": "5"}).finish(), "extracted"),
        ("symlink without a target, setuid, with a body",
         lambda s: Tar().add("s", "symlink", data=b"#!/bin/sh\nid\n", mode=0o6777, link="").finish(),
         ("unsafe", "s")),
        ("symlink without a target", lambda s: Tar().add("s", "symlink", mode=0o6777, link="").finish(),
         ("unsafe", "s")),
        ("character device", lambda s: Tar().add("null", "chr", mode=0o666, major=1, minor=3).finish(),
         ("unsafe", "null")),
        ("block device", lambda s: Tar().add("loop", "blk", mode=0o660, major=7, minor=0).finish(),
         ("unsafe", "loop")),
        ("FIFO", lambda s: Tar().add("pipe", "fifo").finish(), ("unsafe", "pipe")),
        ("setuid and setgid", lambda s: Tar().add("suid", data=b"#!/bin/sh\n", mode=0o4755)
         .add("sgid", "dir", mode=0o2775).finish(), "extracted"),
        ("privileged xattrs", lambda s: Tar().add("cap", data=b"#!/bin/sh\n", mode=0o755, pax={
            "LIBARCHIVE.xattr.security.capability": CAP_SETUID,
            "LIBARCHIVE.xattr.trusted.mark": base64.b64encode(b"1").decode(),
            "LIBARCHIVE.xattr.user.keep": base64.b64encode(b"yes").decode()}).finish(), "extracted"),
        ("immutable and append-only", lambda s: Tar().add("pinned", data=b"x\n", pax={"SCHILY.fflags": "schg,sappnd"})
         .add("pinned-dir", "dir", pax={"SCHILY.fflags": "schg"}).finish(), "extracted"),
        ("root entry 0000", lambda s: Tar().add("./", "dir", mode=0o000).add("./a", data=b"a\n").finish(), "extracted"),
        ("root entry 0777", lambda s: Tar().add(".", "dir", mode=0o777).add("./a", data=b"a\n")
         .add("./b", data=b"b\n").finish(), "extracted"),
        ("locked folders", lambda s: Tar().add("locked", "dir", mode=0o000).add("locked/in", data=b"x", mode=0)
         .add("ro", "dir", mode=0o555).add("ro/in", data=b"y", mode=0o444).finish(), "extracted"),
        ("dot-dot", lambda s: Tar().add("../escaped", data=b"x").finish(), ("unsafe", "../escaped")),
        ("absolute path", lambda s: Tar().add(os.path.join(s, "outside", "escaped"), data=b"x").finish(),
         ("unsafe", "/")),
        ("through a symlink", lambda s: Tar().add("up", "symlink", link="../outside")
         .add("up/escaped", data=b"x").finish(), ("unsafe", "up/escaped")),
        ("through an absolute symlink", lambda s: Tar().add("abs", "symlink", link=os.path.join(s, "outside"))
         .add("abs/victim", data=b"overwritten\n").finish(), ("unsafe", "abs/victim")),
        ("folder replaced by a symlink", lambda s: Tar().add("d", "dir", mode=0o700).add("d", "symlink", link="../outside")
         .add("d/escaped", data=b"x").finish(), ("unsafe", "d/escaped")),
        ("folder replaced by a symlink, fix-ups only", lambda s: Tar().add("d", "dir", mode=0o777, mtime=1000000000)
         .add("d", "symlink", link="../outside").finish(), "either"),
        ("long component", lambda s: Tar().add("n" * 300, data=b"x").finish(), "unwritable"),
        ("long path", lambda s: Tar().add("/".join(["d" * 200] * 30) + "/f", data=b"x").finish(), "either"),
        ("invalid UTF-8 name", lambda s: Tar().add("bad\udcff\udcfe.txt", data=b"x").finish(), "either"),
        ("duplicate names", lambda s: Tar().add("dup", data=b"1").add("dup", data=b"2").add("dd", "dir")
         .add("dd/in", data=b"x").add("dd", data=b"file").finish(), "either"),
        ("symlink then a file of its name", lambda s: Tar().add("v", "symlink", link="../outside/victim")
         .add("v", data=b"replaced\n").finish(), "extracted"),
        ("truncated body", lambda s: Tar().add("big", data=bytes(100000)).finish()[:30000], "refused"),
        ("huge pax size", lambda s: Tar().add("huge", data=b"small", pax={"size": "999999999999999999"}).finish(),
         "refused"),
    ]
    out += [(f"sparse files, {label}", sparse_archive(command), "extracted", same_as_gnu_tar)
            for label, command in SPARSE_WRITERS]
    # Attributes no Linux file system takes: a warning in the log, the data as GNU tar extracts it.
    quarantine = "0081;5f3a1b2c;Safari;"
    for label, records in [
            ("com.apple.quarantine as LIBARCHIVE.xattr.",
             {"LIBARCHIVE.xattr.com.apple.quarantine": base64.b64encode(quarantine.encode()).decode()}),
            ("com.apple.quarantine as SCHILY.xattr.", {"SCHILY.xattr.com.apple.quarantine": quarantine}),
            ("a 70 KB user. attribute", {"SCHILY.xattr.user.big": "v" * 70000})]:
        out.append((label, lambda s, records=records: Tar().add("bundle", "dir", mode=0o750)
                    .add("bundle/doc.txt", data=b"the document\n", mode=0o640, pax=records)
                    .add("bundle/after.txt", data=b"after\n", mode=0o604).finish(), "extracted", same_as_gnu_tar))
    return out


# ---------------------------------------------------------------- sparse files, against GNU tar

MIB = 1024 * 1024
# name: (length, [(offset, data length)]): what truncate(1) and dd(1) seek= make.
SPARSE_SHAPES = {
    "ends-in-a-hole": (50 * MIB, [(0, 4096)]),
    "all-hole": (8 * MIB, []),
    "holes-between": (6 * MIB, [(4096, 8192), (3 * MIB, 100), (6 * MIB - 4096, 4096)]),
}
SPARSE_WRITERS = [
    ("old GNU sparse", ["tar", "--sparse", "--format=gnu"]),
    ("pax sparse 0.0", ["tar", "--sparse", "--format=posix", "--sparse-version=0.0"]),
    ("pax sparse 0.1", ["tar", "--sparse", "--format=posix", "--sparse-version=0.1"]),
    ("pax sparse 1.0", ["tar", "--sparse", "--format=posix", "--sparse-version=1.0"]),
    ("bsdtar", ["bsdtar"]),
]


def sparse_archive(command):
    def build(stage):
        with tempfile.TemporaryDirectory(prefix="ufw-sparse-") as source:
            os.mkdir(os.path.join(source, "sparse"))
            for index, (name, (length, extents)) in enumerate(SPARSE_SHAPES.items()):
                fd = os.open(os.path.join(source, "sparse", name), os.O_WRONLY | os.O_CREAT, 0o644)
                for offset, size in extents:
                    os.pwrite(fd, hashlib.sha256(f"{name}{index}{offset}".encode()).digest() * (size // 32)
                              + b"x" * (size % 32), offset)
                os.ftruncate(fd, length)
                os.close(fd)
            archive = os.path.join(source, "sparse.tar")
            subprocess.run(command + ["-cf", archive, "-C", source, "sparse"], check=True)
            with open(archive, "rb") as f:
                return f.read()
    return build


def same_as_gnu_tar(dest, plaintext_tar):
    """Every file GNU tar extracts from the same tar is in the result with the same length and bytes
    (and, as root, the same mode)."""
    problems = []
    with tempfile.TemporaryDirectory(prefix="ufw-gnu-") as reference:
        subprocess.run(["tar", "-xf", "-", "-C", reference], input=plaintext_tar, stderr=subprocess.DEVNULL,
                       check=True)
        for folder, _, files in os.walk(reference):
            for name in files:
                gnu = os.path.join(folder, name)
                relative = os.path.relpath(gnu, reference)
                ours = os.path.join(dest, relative)
                if not os.path.isfile(ours):
                    problems.append(f"{relative}: missing")
                elif os.path.getsize(ours) != os.path.getsize(gnu):
                    problems.append(f"{relative}: {os.path.getsize(ours)} bytes, GNU tar: {os.path.getsize(gnu)}")
                elif subprocess.run(["cmp", "-s", ours, gnu]).returncode != 0:
                    problems.append(f"{relative}: contents differ from GNU tar's")
                elif os.geteuid() == 0 and os.stat(ours).st_mode != os.stat(gnu).st_mode:
                    problems.append(f"{relative}: mode {os.stat(ours).st_mode:o}, GNU tar: {os.stat(gnu).st_mode:o}")
    return problems


# ---------------------------------------------------------------- snapshots

def inode_flags(path, st):
    if not (stat.S_ISREG(st.st_mode) or stat.S_ISDIR(st.st_mode)):
        return 0
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK)
    except OSError:
        return -1
    try:
        return struct.unpack("l", fcntl.ioctl(fd, FS_IOC_GETFLAGS, struct.pack("l", 0)))[0]
    except OSError:
        return 0
    finally:
        os.close(fd)


def describe(path):
    st = os.lstat(path)
    content = None
    if stat.S_ISLNK(st.st_mode):
        content = os.readlink(path)
    elif stat.S_ISREG(st.st_mode):
        with open(path, "rb") as f:
            content = hashlib.sha256(f.read()).hexdigest()
    xattrs = {}
    try:
        for name in os.listxattr(path, follow_symlinks=False):
            xattrs[name] = os.getxattr(path, name, follow_symlinks=False)
    except OSError:
        pass
    return (st.st_mode, st.st_uid, st.st_gid, 0 if stat.S_ISDIR(st.st_mode) else st.st_size, st.st_mtime_ns,
            st.st_nlink if not stat.S_ISDIR(st.st_mode) else 0, content, tuple(sorted(xattrs.items())),
            inode_flags(path, st))


def snapshot(root, skip=()):
    result = {".": describe(root)}
    for folder, dirs, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        if rel == ".":
            dirs[:] = [d for d in dirs if d not in skip]
            files = [f for f in files if f not in skip]
        for name in dirs + files:
            path = os.path.join(folder, name)
            result[os.path.relpath(path, root)] = describe(path)
    return result


# ---------------------------------------------------------------- running

def as_user_prefix(user):
    if user is None:
        return []
    return ["setpriv", f"--reuid={user}", f"--regid={user}", "--clear-groups"]


def run_case(name, build, expect, user, work, check=None):
    stage = os.path.join(work, "stage")
    os.makedirs(os.path.join(stage, "outside", "folder"))
    os.makedirs(os.path.join(stage, "dest"))
    os.makedirs(os.path.join(stage, "home"))
    with open(os.path.join(stage, "outside", "victim"), "w") as f:
        f.write("victim\n")
    with open(os.path.join(stage, "dest", "existing.txt"), "w") as f:
        f.write("kept\n")
    plaintext_tar = build(stage)
    with open(os.path.join(stage, "archive.fogwound"), "wb") as f:
        f.write(fogwound(gzip.compress(plaintext_tar, mtime=0)))
    if user is not None:
        for folder, dirs, files in os.walk(work):
            for item in [folder] + [os.path.join(folder, n) for n in dirs + files]:
                os.lchown(item, user, user)
    os.chmod(work, 0o755)
    before_outside = snapshot(stage, skip=("dest", "home"))
    before_dest = snapshot(os.path.join(stage, "dest"))
    home = os.path.join(stage, "home")
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home, "XDG_CONFIG_HOME": os.path.join(home, "config"),
           "XDG_STATE_HOME": os.path.join(home, "state"), "XDG_DATA_HOME": os.path.join(home, "data"),
           "XDG_RUNTIME_DIR": home}
    # A private copy of the program: the build folder need not be reachable by the other user.
    cli = os.path.join(work, "unfogwinder-cli")
    shutil.copy(CLI, cli)
    os.chmod(cli, 0o755)
    result = subprocess.run(as_user_prefix(user) + [cli, "decrypt", *DECRYPT_OPTIONS, "--password-stdin", "-q", "-o",
                                                    os.path.join(stage, "dest"), os.path.join(stage, "archive.fogwound")],
                            input=(PASSWORD + "\n").encode(), stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                            timeout=120)
    problems = []
    after_outside = snapshot(stage, skip=("dest", "home"))
    changed = sorted(k for k in set(before_outside) | set(after_outside)
                     if before_outside.get(k) != after_outside.get(k) and k not in (".", "archive.fogwound"))
    if changed:
        problems.append(f"changed outside the destination: {changed}")
    stderr = result.stderr.decode(errors="replace")
    if isinstance(expect, tuple):
        # The line names the refused entry (an absolute path: its beginning).
        wanted = f"Unsafe item refused: {expect[1]}"
        if result.returncode != 7 or wanted not in stderr:
            problems.append(f"expected '{wanted}' (7), got {result.returncode}: {stderr.strip()}")
    elif expect == "refused":
        if result.returncode != 1 or "Decryption failed: the data is damaged" not in stderr:
            problems.append(f"expected 'Decryption failed: the data is damaged' (1), got {result.returncode}: "
                            f"{stderr.strip()}")
    elif expect == "unwritable":
        if result.returncode != 8 or "Unable to write item: " not in stderr:
            problems.append(f"expected 'Unable to write item' (8), got {result.returncode}: {stderr.strip()}")
    elif expect == "extracted" and result.returncode != 0:
        problems.append(f"expected success, got {result.returncode}: {stderr.strip()}")
    if result.returncode != 0:
        if snapshot(os.path.join(stage, "dest")) != before_dest:
            problems.append("the destination changed after a failure")
    else:
        if check is not None:
            problems += check(os.path.join(stage, "dest"), plaintext_tar)
        # Move the results away and remove them, as the user who decrypted them.
        dest, moved = os.path.join(stage, "dest"), os.path.join(stage, "moved")
        script = ('mkdir "$2" && find "$1" -mindepth 1 -maxdepth 1 ! -name existing.txt -exec mv -t "$2" {} + '
                  '&& rm -rf "$2" && test ! -e "$2"')
        moved_away = subprocess.run(as_user_prefix(user) + ["sh", "-c", script, "sh", dest, moved],
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
        if moved_away.returncode != 0:
            problems.append("results cannot be moved and removed: " + moved_away.stdout.decode(errors="replace").strip())
    return problems


def release(work):
    # Whatever a failed case left behind must not stop the clean-up.
    subprocess.run(["chattr", "-R", "-ia", work], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for folder, dirs, _ in os.walk(work):
        for d in dirs:
            path = os.path.join(folder, d)
            if not os.path.islink(path):
                try:
                    os.chmod(path, 0o700)
                except OSError:
                    pass
    shutil.rmtree(work, ignore_errors=True)


def main():
    global CLI, DECRYPT_OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--as-user", choices=("root", "nobody", "current"), default="current")
    parser.add_argument("--jobs", help="writer threads of the decryptions (default: the program's)")
    args = parser.parse_args()
    CLI = os.path.abspath(args.cli)
    DECRYPT_OPTIONS = ("--jobs", args.jobs) if args.jobs else ()
    user = None
    if args.as_user == "nobody":
        if os.geteuid() != 0:
            # Without root there is no other user to become; the current user is the unprivileged run.
            print("not root: the unprivileged run is the current user's run (--as-user current)")
            user = None
        else:
            user = NOBODY
    elif args.as_user == "root" and os.geteuid() != 0:
        print("not root: running as the current user instead")
    failures = 0
    for name, build, expect, *check in cases():
        work = tempfile.mkdtemp(prefix="ufw-hostile-")
        try:
            problems = run_case(name, build, expect, user, work, *check)
        finally:
            release(work)
        status = "ok" if not problems else "FAILED"
        print(f"{status}: {name}")
        for problem in problems:
            print(f"    {problem}")
        failures += 1 if problems else 0
    print(f"{failures} of {len(cases())} cases failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
