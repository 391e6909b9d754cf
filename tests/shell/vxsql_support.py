"""Helpers for the tests of the vxsql shell: a scratch folder with a
profile and small tables, vxsql run on pipes, and vxsql on a
pseudo-terminal driven key by key."""

import fcntl
import os
import pty
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import time
import unittest

VXSQL = os.environ.get("VXSQL", "")


class Scratch(unittest.TestCase):
    """Each test gets a folder (the current directory of vxsql) holding
    a profile in prof/ and its own history and scratch-file folders."""

    def setUp(self):
        self.assertTrue(os.path.exists(VXSQL), "build the vxsql target: " + VXSQL)
        self.dir = tempfile.mkdtemp(prefix="vxs")
        self.profile = os.path.join(self.dir, "prof")
        self.state = os.path.join(self.dir, "state")
        self.tmp = os.path.join(self.dir, "tmp")
        for d in (self.profile, self.state, self.tmp):
            os.mkdir(d)
        self.write_profile("[VXTXT]\nCharSet=ANSI\nHeaderLine=1\nDelimiter=,\nFieldGuessing=1\n")
        self.write("CLI.TXT", "ID,NOMBRE,CIUDAD\n1,Ana,Roma\n2,Luis,Oslo\n12,Li,\n")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def write(self, name, text, binary=False):
        with open(os.path.join(self.dir, name), "wb") as f:
            f.write(text if binary else text.encode("cp1252"))

    def read(self, name):
        with open(os.path.join(self.dir, name)) as f:
            return f.read()

    def write_profile(self, text):
        with open(os.path.join(self.profile, "VXX.INI"), "w") as f:
            f.write(text)

    def env(self):
        e = dict(os.environ)
        e["XDG_STATE_HOME"] = self.state
        e["TMPDIR"] = self.tmp
        return e

    def run_vxsql(self, *args, stdin=""):
        p = subprocess.run([VXSQL, "--profile", self.profile, *args], input=stdin.encode(),
                           cwd=self.dir, env=self.env(), capture_output=True, timeout=60)
        return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")

    def scratch_files(self):
        return [n for n in os.listdir(self.tmp)]


class Terminal:
    """vxsql on a pseudo-terminal of 100 x 30 characters."""

    def __init__(self, test, *args):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(test.dir)
            os.execve(VXSQL, [VXSQL, "--profile", test.profile, *args], test.env())
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 100, 0, 0))
        self.out = ""
        self.status = None

    def read(self, seconds):
        end = time.time() + seconds
        while time.time() < end:
            r, _, _ = select.select([self.fd], [], [], 0.05)
            if not r:
                continue
            try:
                data = os.read(self.fd, 4096)
            except OSError:
                return
            if not data:
                return
            self.out += data.decode("utf-8", "replace")

    def until(self, text, seconds=30):
        """Reads until `text` appears after what was read so far; returns
        everything read since the call."""
        start = len(self.out)
        end = time.time() + seconds
        while time.time() < end and text not in self.out[start:]:
            self.read(0.05)
            if self.exited():
                self.read(0.2)
                break
        return self.out[start:]

    def send(self, keys):
        os.write(self.fd, keys.encode())

    def line(self, text, wait_for="vxsql> "):
        self.send(text + "\r")
        return self.until(wait_for)

    def exited(self):
        if self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                self.status = os.waitstatus_to_exitcode(status)
        return self.status is not None

    def wait(self, seconds=30):
        end = time.time() + seconds
        while time.time() < end and not self.exited():
            self.read(0.05)
        return self.status

    def close(self):
        if not self.exited():
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        os.close(self.fd)


class VirtualDisplay:
    """An X server of its own (Xvfb) for the driver's setup dialogs, and
    xdotool to type into them; `display` is None when either is missing or
    the window backend was not built beside the driver."""

    def __init__(self):
        self.display = None
        self.server = None
        backend = os.path.join(os.path.dirname(os.path.dirname(VXSQL)), "driver", "libzorer01fl.so")
        if not (shutil.which("Xvfb") and shutil.which("xdotool") and os.path.exists(backend)):
            return
        r, w = os.pipe()
        # -noreset: without it the server starts afresh whenever its last
        # client leaves (each xdotool call is one), and a dialog opening at
        # that moment finds no display.
        self.server = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x768x24", "-noreset", "-nolisten",
                                        "tcp"], pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        number = b""
        end = time.time() + 15
        while time.time() < end and not number.endswith(b"\n"):
            ready, _, _ = select.select([r], [], [], 0.2)
            if ready:
                chunk = os.read(r, 16)
                if not chunk:
                    break
                number += chunk
        os.close(r)
        if number.strip().isdigit():
            self.display = ":" + number.strip().decode()

    def xdotool(self, *args):
        env = dict(os.environ, DISPLAY=self.display)
        p = subprocess.run(["xdotool", *args], env=env, capture_output=True, timeout=30)
        return p.stdout.decode().strip()

    def window(self, name, seconds=45):
        """The first visible window whose name matches, with the pointer in
        it (without a window manager the focus follows the pointer)."""
        end = time.time() + seconds
        while time.time() < end:
            found = self.xdotool("search", "--onlyvisible", "--name", name).split()
            if found:
                self.xdotool("mousemove", "--window", found[0], "5", "5")
                time.sleep(0.2)
                return found[0]
            time.sleep(0.1)
        return None

    def keys(self, *keys):
        self.xdotool("key", "--delay", "60", *keys)
        time.sleep(0.3)

    def type(self, text):
        self.xdotool("type", "--delay", "60", text)
        time.sleep(0.3)

    def close(self):
        if self.server:
            self.server.terminate()
            self.server.wait(10)
