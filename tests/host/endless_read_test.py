#!/usr/bin/env python3
"""Reading streams of unknown length through the real `qor`: an endless
device, or a child process's endless output or error captured by `call`,
fails with the size-limit error as soon as it passes the most a series
holds, in bounded time and memory; a pipe that ends is read whole,
byte-exact, across many reads.

Exit 0 when every case passes, 1 on a failure.

Usage: endless_read_test.py QOR_BINARY [--bounded]

With --bounded (sanitizer builds, where 2 GiB of reads cost many times
that in shadow memory) the endless cases that run to the limit are left out.
"""
import os
import resource
import subprocess
import sys
import tempfile
import time

# What may be read before the limit is passed is a little over 2 GiB; the
# peak memory of the process stays near that (the old reader doubled its
# buffer and copied, passing 3 GiB).
PEAK_LIMIT_KB = 2_600_000
# Generous: filling 2 GiB of fresh memory takes well under a second on an
# idle machine and minutes on a crowded one.
TIME_LIMIT_S = 400


def run(qor, code, stdin=None):
    """Runs a script; answers its output, its peak memory in KiB and the
    seconds it took."""
    with tempfile.TemporaryDirectory() as home:
        path = os.path.join(home, "read.qor")
        with open(path, "w", encoding="utf-8") as f:
            f.write("Qor []\n" + code + "\n")
        start = time.monotonic()
        child = subprocess.Popen([qor, path], stdin=stdin if stdin is not None else subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, cwd=home,
                                 env=dict(os.environ, HOME=home))
        try:
            out, _ = child.communicate(timeout=TIME_LIMIT_S)
        except subprocess.TimeoutExpired:
            child.kill()
            child.communicate()
            return None, 0, TIME_LIMIT_S
        seconds = time.monotonic() - start
        peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
        return out.decode("utf-8", "replace"), peak, seconds


# Endless sources, each with the first line it prints: a device read as a
# file, and a child whose output (or error) never ends, which is ended at
# the limit before the error is raised.
ENDLESS = [
    ("read %/dev/zero", "*** Script Error: maximum limit reached: %/dev/zero"),
    ("checksum %/dev/zero 'SHA256", "*** Script Error: maximum limit reached: %/dev/zero"),
    ('e: try [call/wait/output {sh -c "echo $$ > pid.txt; exec cat /dev/zero"} o: copy ""] '
     'print [e/id empty? o exists? to-file rejoin ["/proc/" trim read %pid.txt "/"]]',
     "size-limit true false"),
    ("e: try [call/wait/error \"sh -c 'cat /dev/zero >&2'\" b: copy #{}] print [e/id mold e/arg1 empty? b]",
     "size-limit \"sh -c 'cat /dev/zero >&2'\" true"),
]


def endless(qor):
    failures = 0
    for code, expected in ENDLESS:
        out, peak, seconds = run(qor, code)
        if out is None:
            print(f"FAIL {code}: still running after {TIME_LIMIT_S} s")
            failures += 1
            continue
        first = out.splitlines()[0] if out else ""
        if first != expected:
            print(f"FAIL {code}: {out!r}")
            failures += 1
        # RUSAGE_CHILDREN keeps the largest peak of every child so far.
        if peak > PEAK_LIMIT_KB:
            print(f"FAIL {code}: peak memory {peak} KiB")
            failures += 1
        print(f"{code}: {seconds:.1f} s, peak {peak // 1024} MiB")
    return failures


def pipe_read_whole(qor):
    """A pipe of about 40 MB in uneven writes, read through /dev/stdin."""
    data = os.urandom(40 * 1024 * 1024 + 12345)
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "in.bin")
        with open(source, "wb") as f:
            f.write(data)
        target = os.path.join(tmp, "out.bin")
        feeder = subprocess.Popen(["cat", source], stdout=subprocess.PIPE)
        out, _, _ = run(qor, f'write/binary %{target} read/binary %/dev/stdin print "done"', stdin=feeder.stdout)
        feeder.stdout.close()
        feeder.wait()
        with open(target, "rb") as f:
            got = f.read() if out == "done\n" else b""
    if got != data:
        print(f"FAIL a 40 MB pipe read whole: {out!r}, {len(got)} bytes of {len(data)}")
        return 1
    return 0


def parts_of_endless(qor):
    cases = [("print mold read/binary/part %/dev/zero 5", "#{0000000000}\n"),
             ("print length? read/part %/dev/zero 100000", "100000\n"),
             ("print length? read/binary/seek/part %/dev/zero 70000 3", "3\n")]
    failures = 0
    for code, expected in cases:
        out, _, _ = run(qor, code)
        if out != expected:
            print(f"FAIL {code}: {out!r}, expected {expected!r}")
            failures += 1
    return failures


def main():
    qor = os.path.abspath(sys.argv[1])
    failures = parts_of_endless(qor) + pipe_read_whole(qor)
    if "--bounded" not in sys.argv[2:]:
        failures += endless(qor)
    if failures:
        return 1
    print("stream reading cases passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
