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
