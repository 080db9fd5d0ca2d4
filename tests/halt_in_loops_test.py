#!/usr/bin/env python3
"""Ctrl-C halts a script's endless loops on both engines.

Each program below loops without end in code that runs again and again:
statements that set words from integer operators, a while over a
comparison, a function called each iteration, a loop nested in a loop,
a long block of such statements, a block of them that a loop's
native runs again and again (the block held by a word), recursion
run again and again, a few hundred calls deep and as fib's tree of calls,
and one call of fib whose tree of calls would take hours.
The script prints "started" first;
SIGINT then must end it with status 130 within a few seconds, and the
line after the loop never prints.

Usage: halt_in_loops_test.py QOR_BINARY
"""
import os
import signal
import subprocess
import sys
import tempfile
import time

PROGRAMS = [
    "n: 0 while [true] [n: n + 1]",
    "n: 0 loop 2000000000 [n: n + 1 n: n - 1]",
    "n: 0 i: 0 while [i < 2000000000] [n: n + 1 i: i + 1 i: i - 1]",
    "f: func [x] [x + 1] n: 0 loop 2000000000 [n: f n n: n - 1]",
    "n: 0 forever [loop 1000 [n: n + 1] n: 0]",
    "n: 0 forever [" + " ".join(["n: n + 1"] * 400) + "]",
    "g: func [k /local j] [j: 0 while [j < k] [j: j + 1] j] forever [g 1000000]",
    "b: [n: n + 1] n: 0 loop 2000000000 b",
    "b: [n: n + 1 n < 0] n: 0 until b",
    "d: func [n] [either n > 0 [1 + d n - 1] [0]] forever [d 300]",
    "fib: func [n] [either n < 2 [n] [(fib n - 1) + fib n - 2]] forever [fib 20]",
    "fib: func [n] [either n < 2 [n] [(fib n - 1) + fib n - 2]] loop 3 [fib 5] fib 60",
]


def run(qor, engine, program, folder):
    path = os.path.join(folder, "loop.qor")
    with open(path, "w") as f:
        f.write('Qor []\nprint "started"\n' + program + '\nprint "never"\n')
    env = dict(os.environ, QOR_ENGINE=engine)
    proc = subprocess.Popen([qor, path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
    first = proc.stdout.readline()
    if first.strip() != b"started":
        proc.kill()
        return f"did not start: {first!r}"
    # Let the loop's form be compiled and run a while.
    time.sleep(0.3)
    proc.send_signal(signal.SIGINT)
    try:
        rest, _ = proc.communicate(timeout=5)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.communicate()
        return "not halted within 5 seconds"
    if proc.returncode != 130:
        return f"status {proc.returncode}, output {rest!r}"
    if b"never" in rest:
        return "went on past the loop"
    return None


def main():
    qor = sys.argv[1]
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        for engine in ("default", "walker"):
            for program in PROGRAMS:
                problem = run(qor, engine, program, folder)
                if problem:
                    failures += 1
                    print(f"FAIL {engine}: {program[:60]}: {problem}")
    print("ok" if failures == 0 else f"{failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
