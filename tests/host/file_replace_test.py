#!/usr/bin/env python3
"""Whole-file writes through the real `qor` that cannot finish:

- On a file system with no free inode (a small tmpfs the test mounts; left
  out without the right to mount), `write` of a file that exists fails with
  "No space left on device" and the old content stays whole; nothing is
  written in place.
- A write cut short by SIGTERM, SIGINT or SIGHUP leaves the old content and
  no temporary file beside it.
- A write cut short by SIGKILL leaves `.NAME.qor-write` beside the target,
  named so a user knows it; the next write of the target takes it over, and
  the directory then holds only the target.

Exit 0 when every case passes, 1 on a failure.

Usage: file_replace_test.py QOR_BINARY
"""
import os
import signal
import subprocess
import sys
import tempfile
import time

OLD = b"old content\n"
# Large enough that writing and syncing it takes a while, so the signal
# comes while the temporary file exists.
BIG = 100_000_000
PATIENCE_S = 120


def start(qor, directory, code):
    """Runs a script whose %name files are those in `directory`; the script
    and the home directory lie elsewhere, so the directory holds only what
    the writes leave."""
    home = tempfile.mkdtemp(dir=os.path.dirname(directory))
    path = os.path.join(home, "case.qor")
    with open(path, "w", encoding="utf-8") as f:
        f.write("Qor []\n" + code.replace("%", "%" + directory + "/") + "\n")
    return subprocess.Popen([qor, path], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, cwd=home, env=dict(os.environ, HOME=home))


def run(qor, directory, code):
    child = start(qor, directory, code)
    out, _ = child.communicate(timeout=PATIENCE_S)
    return out.decode("utf-8", "replace")


def no_free_inode(qor, base):
    """Answers the failures, or None when no tmpfs can be mounted here."""
    mount = os.path.join(base, "full")
    os.mkdir(mount)
    if os.geteuid() != 0 or subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m,nr_inodes=3", "tmpfs", mount],
                                           stderr=subprocess.DEVNULL).returncode != 0:
        os.rmdir(mount)
        return None
    failures = 0
    try:
        with open(os.path.join(mount, "kept.txt"), "wb") as f:
            f.write(OLD)
        with open(os.path.join(mount, "filler"), "wb") as f:
            f.write(b"x")
        # The root directory and the two files take every inode.
        out = run(qor, mount, 'write %kept.txt "new content"')
        with open(os.path.join(mount, "kept.txt"), "rb") as f:
            kept = f.read()
        if 'reason: "No space left on device"' not in out or kept != OLD:
            print(f"FAIL no free inode: {out!r}, the file holds {kept!r}")
            failures += 1
        if sorted(os.listdir(mount)) != ["filler", "kept.txt"]:
            print(f"FAIL no free inode: left {os.listdir(mount)}")
            failures += 1
        # With an inode free again the same write goes through.
        os.remove(os.path.join(mount, "filler"))
        out = run(qor, mount, 'write %kept.txt "new content" prin read %kept.txt')
        if out != "new content":
            print(f"FAIL after an inode was freed: {out!r}")
            failures += 1
    finally:
        subprocess.run(["umount", mount])
        os.rmdir(mount)
    return failures


def interrupted_write(qor, base, sig):
    """Starts a big write over a small file and sends `sig` while its
    temporary file exists; answers the process and the directory."""
    directory = tempfile.mkdtemp(dir=base)
    target = os.path.join(directory, "target.bin")
    with open(target, "wb") as f:
        f.write(OLD)
    temp = os.path.join(directory, ".target.bin.qor-write")
    child = start(qor, directory, f'data: read/binary/part to file! "/dev/zero" {BIG} write/binary %target.bin data')
    # The signal comes as soon as the file is there: even the moment
    # between making it and marking it for removal must not leave it.
    deadline = time.monotonic() + PATIENCE_S
    while not os.path.exists(temp) and child.poll() is None and time.monotonic() < deadline:
        time.sleep(0.001)
    child.send_signal(sig)
    out, _ = child.communicate(timeout=PATIENCE_S)
    return child.returncode, out.decode("utf-8", "replace"), directory


def signals(qor, base):
    failures = 0
    # What each signal's end looks like: the default action, or the
    # interrupt's status of a script run.
    for sig, status in ((signal.SIGTERM, -signal.SIGTERM), (signal.SIGINT, 130), (signal.SIGHUP, -signal.SIGHUP)):
        code, out, directory = interrupted_write(qor, base, sig)
        with open(os.path.join(directory, "target.bin"), "rb") as f:
            head = f.read(len(OLD) + 1)
        left = sorted(os.listdir(directory))
        if code != status or head != OLD or left != ["target.bin"]:
            print(f"FAIL {sig.name} during a write: status {code}, output {out!r}, target starts {head!r}, "
                  f"directory {left}")
            failures += 1

    # SIGKILL cannot be caught: its leftover is recognisable and taken over.
    code, out, directory = interrupted_write(qor, base, signal.SIGKILL)
    left = sorted(os.listdir(directory))
    if code != -signal.SIGKILL or left != [".target.bin.qor-write", "target.bin"]:
        print(f"FAIL SIGKILL during a write: status {code}, directory {left}")
        failures += 1
    out = run(qor, directory, 'write %target.bin "second" prin read %target.bin')
    left = sorted(os.listdir(directory))
    if out != "second" or left != ["target.bin"]:
        print(f"FAIL the write after a SIGKILL: {out!r}, directory {left}")
        failures += 1
    return failures


def main():
    qor = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as base:
        inode = no_free_inode(qor, base)
        if inode is None:
            print("cannot mount a tmpfs here: the no-inode case is left out")
        failures = (inode or 0) + signals(qor, base)
    if failures:
        return 1
    print("file replacement cases passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
