#!/usr/bin/env python3
"""The clipboard through the real `qor`: the in-process store without a
display, and the system clipboard under a virtual X server (Xvfb) with
xclip, round trips inside qor and with xclip on the other side: text, file
lists and images (PNG written; PNG and BMP read, malformed ones refused).

With --hostile, the clipboard's tool is a script of the test's own, first
on the PATH, that misbehaves: one that never answers leaves read and write
failing after a few seconds and is killed; Ctrl-C at the console stops a
read that waits on it; one that answers without end is cut at the series
limit (left out with --bounded: sanitizer builds, where 2 GiB of reads cost
many times that in shadow memory).

Exit 0 when every case passes, 1 on a failure, 77 (skipped) after the
in-process cases when Xvfb or xclip is not installed.

Usage: clipboard_test.py QOR_BINARY [--hostile [--bounded]]
"""
import os
import pty
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import zlib

FILES = '[%/tmp/a.txt %"/tmp/dir with blanks/b\u00e9.txt"]'
FILES_MOLD = '[%/tmp/a.txt %"/tmp/dir with blanks/b\u00e9.txt"]'

# (qor code printing a result, expected text), run in one session each.
ROUND_TRIPS = [
    ('print write-clipboard "h\u00e9llo^/two" print mold read-clipboard', 'true\n"h\u00e9llo^/two"'),
    (f"print write-clipboard {FILES} print mold read-clipboard", f"true\n{FILES_MOLD}"),
    ('write-clipboard "x" print write-clipboard none print mold read-clipboard', "true\nnone"),
    ('write-clipboard "" print mold read-clipboard', '""'),
    # An image keeps its size and every pixel, transparency included; one
    # without pixels empties the clipboard.
    ("i: make image! [3x2 255.0.0] poke i 2 0.128.255.100 print write-clipboard i j: read-clipboard "
     "print [type? j j/size j = i] print j/2", "true\nimage 3x2 true\n0.128.255.100"),
    ('write-clipboard "x" print write-clipboard make image! 0x0 print mold read-clipboard', "true\nnone"),
    ("e: try [write-clipboard 1] print [e/id e/arg1]", "invalid-arg 1"),
    ("e: try [write-clipboard [%a.txt 2]] print [e/id e/arg1]", "invalid-arg 2"),
]

IN_PROCESS = [
    # The store keeps a copy: a later change to the value written leaves it.
    ('s: copy "abc" write-clipboard s append s "d" print read-clipboard', "abc"),
    ('write-clipboard "abc" c: read-clipboard append c "!" print read-clipboard', "abc"),
    ("print mold read-clipboard", "none"),
]


# How long the test waits for a state it needs: generous, for the
# sanitizer build on a loaded machine.
PATIENCE = 300


def run_qor(qor, code, env):
    with tempfile.TemporaryDirectory() as home:
        path = os.path.join(home, "clip.qor")
        with open(path, "w", encoding="utf-8") as f:
            f.write("Qor []\n" + code + "\n")
        done = subprocess.run([qor, path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=PATIENCE,
                              env=dict(env, HOME=home))
    return done.stdout.decode("utf-8", "replace").rstrip("\n")


def check(qor, cases, env, label):
    failures = 0
    for code, expected in cases:
        got = run_qor(qor, code, env)
        if got != expected:
            failures += 1
            print(f"FAIL ({label}) {code}\n  expected: {expected!r}\n  got:      {got!r}")
    return failures


def png(width, height, rgba):
    """A PNG of 8-bit RGBA pixels (a list of 4-tuples, rows from the top)."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    rows = b"".join(b"\0" + b"".join(bytes(p) for p in rgba[y * width:(y + 1) * width]) for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def bmp(width, height, claimed=None, pixel_bytes=None):
    """A 24-bit bottom-up BMP of blue pixels; `claimed` overrides the size its
    header states, `pixel_bytes` the pixel data that follows."""
    w, h = claimed or (width, height)
    stride = (width * 3 + 3) // 4 * 4
    data = pixel_bytes if pixel_bytes is not None else (b"\xff\0\0" * width + b"\0" * (stride - 3 * width)) * height
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + 40 + len(data), 0, 0, 54) + info + data


# Pictures another program offers, and what qor reads of them.
OFFERED_IMAGES = [
    ("image/png", png(2, 1, [(255, 0, 0, 255), (0, 255, 0, 128)]), "[2x1 255.0.0.0 0.255.0.127]"),
    ("image/bmp", bmp(3, 2), "[3x2 0.0.255.0 0.0.255.0]"),
    # A header claiming 30000 x 30000 pixels over a few bytes: refused before
    # any pixel is read or memory taken for them.
    ("image/bmp", bmp(3, 2, claimed=(30000, 30000)), "false"),
    ("image/bmp", bmp(3, 2, pixel_bytes=b"\0" * 5), "false"),
    ("image/png", png(2, 1, [(1, 2, 3, 4)] * 2)[:40], "false"),
    # Bytes that are not in the format their type names.
    ("image/png", bmp(3, 2), "false"),
]
READ_IMAGE = 'i: read-clipboard print mold either image? i [reduce [i/size i/1 last i]] [i]'


def xclip(display_env, *args, data=None):
    """Runs xclip; a writing xclip leaves a process serving the clipboard,
    which must not hold a pipe of ours."""
    out = subprocess.DEVNULL if data is not None else subprocess.PIPE
    return subprocess.run(["xclip", "-selection", "clipboard", *args], input=data, stdout=out,
                          stderr=subprocess.DEVNULL, env=display_env, timeout=PATIENCE).stdout


def xclip_offer(display_env, kind, data):
    """Makes xclip own the clipboard with the data as the target `kind` (text
    when None), and waits until it serves it: the writing xclip forks its
    server, which may take the selection only after the writing call has
    returned."""
    target = ["-t", kind] if kind else []
    xclip(display_env, "-i", *target, data=data)
    deadline = time.monotonic() + PATIENCE
    while xclip(display_env, "-o", *target) != data and time.monotonic() < deadline:
        time.sleep(0.05)


def with_xvfb(qor, base_env):
    """The system clipboard cases; answers the failure count."""
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-nolisten", "tcp"], pass_fds=[write_fd],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    try:
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_fd, 16)
            if not chunk:
                print("Xvfb did not start")
                return 1
            number += chunk
        env = dict(base_env, DISPLAY=":" + number.decode().strip())
        failures = check(qor, ROUND_TRIPS, env, "X11")
        # What qor writes, xclip reads, and the other way round.
        run_qor(qor, 'write-clipboard "from qor \u00e9"', env)
        got = xclip(env, "-o").decode("utf-8")
        if got != "from qor \u00e9":
            failures += 1
            print(f"FAIL xclip reads what qor wrote: {got!r}")
        run_qor(qor, f"write-clipboard {FILES}", env)
        got = xclip(env, "-o", "-t", "text/uri-list").decode()
        want = "file:///tmp/a.txt\r\nfile:///tmp/dir%20with%20blanks/b%C3%A9.txt\r\n"
        if got != want:
            failures += 1
            print(f"FAIL xclip reads a uri-list: {got!r}")
        xclip_offer(env, None, "from xclip \u00e9".encode())
        failures += check(qor, [("print mold read-clipboard", '"from xclip \u00e9"')], env, "xclip wrote text")
        xclip_offer(env, "text/uri-list",
                    b"# a comment\r\nfile:///tmp/x%20y\r\nfile://localhost/tmp/z\r\nhttp://not/a/file\r\n")
        failures += check(qor, [("print mold read-clipboard", '[%"/tmp/x y" %/tmp/z]')], env,
                          "xclip wrote a uri-list")
        # An image qor wrote is a PNG that other programs read.
        run_qor(qor, "write-clipboard make image! [4x3 1.2.3]", env)
        targets = xclip(env, "-o", "-t", "TARGETS").decode().split()
        got = xclip(env, "-o", "-t", "image/png")
        if "image/png" not in targets or got[:8] != b"\x89PNG\r\n\x1a\n" or struct.unpack(">II", got[16:24]) != (4, 3):
            failures += 1
            print(f"FAIL xclip reads a PNG qor wrote: {targets!r} {got[:24]!r}")
        for kind, data, expected in OFFERED_IMAGES:
            xclip_offer(env, kind, data)
            failures += check(qor, [(READ_IMAGE, expected)], env, f"xclip wrote {kind} of {len(data)} bytes")
        return failures
    finally:
        os.close(read_fd)
        xvfb.terminate()
        xvfb.wait(timeout=PATIENCE)


# ---- tools that misbehave

# The stand-in for xclip: it appends its arguments and its process id to
# calls.txt, then does what the test's script for it says.
HOSTILE_XCLIP = """#!/bin/sh
echo "$$ $*" >> "{folder}/calls.txt"
{body}
"""

# Never answers: an owner of the clipboard that does not reply. It notes
# when it started; were it not killed, it would note that it lived on
# (after a pause far longer than an interrupted read needs to end).
HANGS = """touch "{folder}/started"
sleep 4
touch "{folder}/survived"
exec sleep 1000"""

# Offers text, then answers it without end.
FLOODS = """case "$*" in
  *TARGETS*) echo UTF8_STRING ;;
  *) exec cat /dev/zero ;;
esac"""

# Offers a list of types without end.
FLOODS_TYPES = "exec cat /dev/zero"


def hostile_env(base_env, folder, body):
    """An environment whose xclip is a script of the test's own (the display
    is never reached: the script answers for it)."""
    bin_dir = os.path.join(folder, "bin")
    os.makedirs(bin_dir, exist_ok=True)
    tool = os.path.join(bin_dir, "xclip")
    with open(tool, "w") as f:
        f.write(HOSTILE_XCLIP.format(folder=folder, body=body.format(folder=folder)))
    os.chmod(tool, 0o755)
    return dict(base_env, DISPLAY=":0", PATH=bin_dir + os.pathsep + base_env.get("PATH", ""))


def tool_pids(folder):
    try:
        with open(os.path.join(folder, "calls.txt")) as f:
            return [int(line.split()[0]) for line in f if line.strip()]
    except FileNotFoundError:
        return []


def alive(pid):
    """Whether a process of that id is still there (a zombie is not)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, ProcessLookupError):
        return False


def left_running(folder):
    """Failures for every tool process still running once qor has ended."""
    failures = 0
    for pid in tool_pids(folder):
        if alive(pid):
            failures += 1
            print(f"FAIL the hostile tool {pid} was left running")
            os.kill(pid, signal.SIGKILL)
    return failures


class Console:
    """qor at an interactive console: a pseudo-terminal of the test's own."""

    def __init__(self, qor, env, home):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execve(qor, [qor], dict(env, HOME=home, TERM="xterm"))
        # 80 x 24, as a terminal window would be.
        termios.tcsetwinsize(self.fd, (24, 80))
        self.seen = b""

    def wait_for(self, text, times=1):
        """Reads the terminal until `text` has shown `times` times, answering
        the console's questions for the cursor's place as a terminal does."""
        deadline = time.monotonic() + PATIENCE
        while self.seen.count(text.encode()) < times and time.monotonic() < deadline:
            ready, _, _ = select.select([self.fd], [], [], 0.5)
            if ready:
                try:
                    chunk = os.read(self.fd, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                self.seen += chunk
                for _ in range(chunk.count(b"\x1b[6n")):
                    self.type("\x1b[5;1R")
        return self.seen.count(text.encode()) >= times

    def type(self, text):
        os.write(self.fd, text.encode())

    def close(self):
        """Ends the session and waits until qor is gone."""
        try:
            self.type("q\r")
            self.wait_for("\x00never shown")  # reads to the end of the output
        finally:
            os.close(self.fd)
            os.waitpid(self.pid, 0)


def interrupted_read(qor, base_env):
    """Ctrl-C while read-clipboard waits on a tool that never answers: the
    console halts the read, back at its prompt, and the tool is killed
    before it can note that it lived on."""
    with tempfile.TemporaryDirectory() as folder, tempfile.TemporaryDirectory() as home:
        env = hostile_env(base_env, folder, HANGS)
        console = Console(qor, env, home)
        failures = 0
        try:
            if not console.wait_for(">> "):
                print(f"FAIL no prompt at the console: {console.seen!r}")
                return 1
            console.type("read-clipboard\r")
            deadline = time.monotonic() + PATIENCE
            while not os.path.exists(os.path.join(folder, "started")) and time.monotonic() < deadline:
                time.sleep(0.01)
            console.type("\x03")
            if not console.wait_for("(halted)") or not console.wait_for(">> ", 2):
                failures += 1
                print(f"FAIL Ctrl-C did not halt the read: {console.seen!r}")
            if os.path.exists(os.path.join(folder, "survived")):
                failures += 1
                print("FAIL Ctrl-C left the tool running until it lived on")
        finally:
            console.close()
        return failures + left_running(folder)


def hostile(qor, base_env, bounded):
    """The cases with a tool that misbehaves; answers the failure count."""
    cases = [
        # A tool that never answers: both directions fail, and it is killed.
        (HANGS, "print mold read-clipboard print write-clipboard {x}", "false\nfalse"),
        # A list of types without end is cut and the read fails.
        (FLOODS_TYPES, "print mold read-clipboard", "false"),
    ]
    if not bounded:
        # Content without end is cut at the series limit.
        cases.append((FLOODS, "e: try [read-clipboard] print [e/id e/arg1]", "size-limit UTF8_STRING"))
    failures = 0
    for body, code, expected in cases:
        with tempfile.TemporaryDirectory() as folder:
            got = run_qor(qor, code, hostile_env(base_env, folder, body))
            if got != expected:
                failures += 1
                print(f"FAIL (hostile tool) {code}\n  expected: {expected!r}\n  got:      {got!r}")
            failures += left_running(folder)
    return failures + interrupted_read(qor, base_env)


def main():
    qor = os.path.abspath(sys.argv[1])
    base_env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    if "--hostile" in sys.argv[2:]:
        failures = hostile(qor, base_env, "--bounded" in sys.argv[2:])
        print("hostile tool cases", "failed" if failures else "passed")
        return 1 if failures else 0
    failures = check(qor, ROUND_TRIPS + IN_PROCESS, base_env, "in-process")
    if not (shutil.which("Xvfb") and shutil.which("xclip")):
        print("Xvfb or xclip is not installed: the system clipboard cases are skipped")
        return 1 if failures else 77
    failures += with_xvfb(qor, base_env)
    if failures:
        return 1
    print("clipboard cases passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
