"""Waiting in the end-to-end scripts without betting on the machine's speed.

wait_until() polls a condition until it holds or a generous deadline passes; a
verdict never follows a fixed pause. ReadingHold keeps a decryption job running
for as long as a test needs it: the engine's test-only hold (UFW_TEST_HOLD_READING,
built in by the test presets) stops the job before it reads past the first piece
of its file's body while the hold's file exists.

    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
    from test_waits import ReadingHold, wait_until
"""

import os
import time

# Long enough for a loaded two-core machine; a condition that holds ends the wait at once.
DEFAULT_TIMEOUT = 60


class WaitTimeout(AssertionError):
    pass


def wait_until(predicate, timeout=DEFAULT_TIMEOUT, what="the condition", interval=0.02, failure=WaitTimeout):
    """Returns the first true value of predicate(); raises `failure` once `timeout`
    seconds have passed without one."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise failure(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


def catches_signals(pid, *signums):
    """True once the process has handlers for all of `signums` (its SigCgt mask)."""
    try:
        with open(f"/proc/{pid}/status") as file:
            mask = next(int(line.split()[1], 16) for line in file if line.startswith("SigCgt:"))
    except (OSError, StopIteration):
        return False
    return all(mask & (1 << (int(signum) - 1)) for signum in signums)


def sleeps_in_the_kernel(pid):
    """True while the process's main thread waits in a system call (a read, a poll,
    the open of a FIFO without a writer)."""
    try:
        with open(f"/proc/{pid}/stat") as file:
            state = file.read().rsplit(")", 1)[1].split()[0]
        with open(f"/proc/{pid}/wchan") as file:
            channel = file.read().strip()
    except OSError:
        return False
    return state == "S" and channel not in ("", "0")


def wait_until_waiting(pid, *signums, timeout=DEFAULT_TIMEOUT, what="the program to wait", failure=WaitTimeout):
    """Waits until the program has its handlers for `signums` in place and sleeps in a
    system call: a signal sent then arrives while it waits, however slowly it started."""
    wait_until(lambda: catches_signals(pid, *signums) and sleeps_in_the_kernel(pid), timeout, what, failure=failure)


class ReadingHold:
    """The engine's reading hold, for programs started with env(). Engaged,
    every job those programs start stops before its second body read (the job has
    started, reported progress and begun to extract) until release() or a cancel."""

    VARIABLE = "UFW_TEST_HOLD_READING"

    def __init__(self, folder):
        self.path = os.path.join(folder, "reading-hold")

    @classmethod
    def built_into(cls, program):
        """True when `program` was built with the test hooks (UFW_TEST_SEAMS)."""
        with open(program, "rb") as file:
            return cls.VARIABLE.encode() in file.read()

    def env(self):
        return {self.VARIABLE: self.path}

    def engage(self):
        # A job killed in the hold leaves its mark behind; the next one makes its own.
        if os.path.exists(self.path + ".held"):
            os.remove(self.path + ".held")
        with open(self.path, "w"):
            pass

    def release(self):
        if os.path.exists(self.path):
            os.remove(self.path)

    def is_holding(self):
        """True while a job waits in the hold."""
        return os.path.exists(self.path + ".held")

    def wait_until_holding(self, timeout=DEFAULT_TIMEOUT, what="the job to reach the reading hold",
                           failure=WaitTimeout, alive=None):
        """Waits until a job waits in the hold; `alive`, when given, must stay true meanwhile."""
        def holding():
            if alive is not None and not alive():
                raise failure(f"the program ended while waiting for {what}")
            return self.is_holding()
        wait_until(holding, timeout, what, failure=failure)

    def __enter__(self):
        self.engage()
        return self

    def __exit__(self, *exc):
        self.release()
        return False
