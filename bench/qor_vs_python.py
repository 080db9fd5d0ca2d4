"""Runs qor scripts beside the same work written in Python and prints the
ratios: the shared half of the benchmarks that give each task one script.

Each task is a name, a script in the work folder and a Python function; both
sides answer a number, printed by qor and returned by Python, so the two are
seen to agree. Times are the best of three CPU times; qor's is its script's
less that of a script that only starts (`start.qor`, which `compare` writes).
"""
import os
import resource
import subprocess
import sys
import time


def qor_cpu(qor, work, script):
    """CPU time of one run of a qor script, and the words it printed."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    out = subprocess.run([qor, os.path.join(work, script)], check=True,
                         capture_output=True, text=True).stdout
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    used = after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime
    return used, out.split()


def python_cpu(f):
    """CPU time of one call of f, and its answer."""
    t = time.process_time()
    r = f()
    return time.process_time() - t, r


def compare(qor, work, tasks, width=40):
    """Prints a row per task (qor s, python s, qor / python) and exits 1 if
    any task's two answers differ."""
    with open(os.path.join(work, "start.qor"), "w") as f:
        f.write("Qor []\n")
    start = min(qor_cpu(qor, work, "start.qor")[0] for _ in range(3))
    print(f"{'task':{width}} {'qor s':>8} {'python s':>9} {'ratio':>7}")
    failed = False
    for name, script, f in tasks:
        q_runs = [qor_cpu(qor, work, script) for _ in range(3)]
        p_runs = [python_cpu(f) for _ in range(3)]
        q = min(t for t, _ in q_runs) - start
        p = min(t for t, _ in p_runs)
        print(f"{name:{width}} {q:8.3f} {p:9.3f} {q / p:7.2f}")
        if q_runs[0][1] != [str(p_runs[0][1])]:
            print("results differ: qor", q_runs[0][1], "python", p_runs[0][1])
            failed = True
    sys.exit(1 if failed else 0)
