#!/usr/bin/env python3
"""qor under a limit on its address space (ulimit -v).

The heap reserves its address space up front; where the process may not
have that much, qor starts with less room and runs. Where it cannot start at
all it ends with its out-of-memory report, never an abort.

Usage: address_limit_test.py QOR [--sanitized]   (exit 77: skipped)
"""
import resource
import subprocess
import sys

REPORTED = (94, 99)  # out of memory; the library could not load


def run(qor, limit_kb, source):
    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (limit_kb * 1024, limit_kb * 1024))
    return subprocess.run([qor], input=source.encode(), stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, preexec_fn=limit, timeout=120)


def main():
    qor = sys.argv[1]
    if "--sanitized" in sys.argv:
        print("skipped: the sanitizers reserve their own address space")
        return 77
    failures = []
    # Limits that leave room to start, some below the heap's full reservation.
    for limit_kb in (3_000_000, 1_500_000, 800_000, 400_000, 200_000):
        r = run(qor, limit_kb, "print 6 * 7\nprint length? append/dup copy [] 0 100000\nquit\n")
        text = r.stdout.decode(errors="replace")
        if r.returncode != 0 or "42" not in text or "100000" not in text:
            failures.append(f"limit {limit_kb} KB: status {r.returncode}, output {text[-300:]!r}")
    # Too little to start: a report of the memory that ran out and its
    # status (94 when the heap itself cannot be made, 99 when the library
    # cannot load), never an abort.
    for limit_kb in (10_000, 14_000):
        r = run(qor, limit_kb, "print 1\nquit\n")
        text = r.stdout.decode(errors="replace")
        # (A system whose loader needs more than the limit stops before qor runs.)
        if r.returncode == 127 and "error while loading shared libraries" in text:
            continue
        if r.returncode not in REPORTED or not ("out of memory" in text or "no-memory" in text):
            failures.append(f"limit {limit_kb} KB: status {r.returncode}, output {text[-300:]!r}")
    for f in failures:
        print("FAIL", f)
    print("ok" if not failures else f"{len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
