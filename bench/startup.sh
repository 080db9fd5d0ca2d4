#!/bin/sh
# Start to exit: `qor` reading "quit" from a pipe and `qor` running an empty
# script, next to Python 3 (`-c pass`) and Lua 5.4 (`-e ''`), taking turns
# in one run. Prints each one's median and best wall time over the runs, its
# peak resident memory, its page faults as the system counts them (pages
# mapped in ahead, as with MAP_POPULATE, count too), and, when valgrind is
# installed, the instructions each executes (a count that the machine's load
# does not change), with the ratios qor / other.
# Python is the system's /usr/bin/python3 when there is one, else the real
# executable behind `python3` (never a version manager's wrapper script).
# Usage: bench/startup.sh [path to qor] [runs]   (default build/release/qor, 40)
set -e
cd "$(dirname "$0")/.."
QOR=${1:-build/release/qor}
RUNS=${2:-40}
if [ -z "$1" ]; then
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build build/release --target qor >/dev/null
fi
python3 - "$QOR" "$RUNS" <<'PY'
import os, shutil, statistics, subprocess, sys, tempfile, time

qor, runs = sys.argv[1], int(sys.argv[2])
python = "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else sys.executable
# An empty script: start to exit without the console's own start and quit.
script = tempfile.NamedTemporaryFile("w", suffix=".qor")
script.write("Qor []\n")
script.flush()
programs = [
    ("qor", [qor], b"quit\n"),
    ("qor script", [qor, script.name], b""),
    ("python3", [python, "-c", "pass"], b""),
    ("lua5.4", ["lua5.4", "-e", ""], b""),
]

def seconds(argv, stdin):
    """Wall seconds of one run."""
    start = time.perf_counter()
    subprocess.run(argv, input=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start

def peak_and_faults(argv, stdin):
    """Peak resident kilobytes and page faults (minor and major) of one run,
    from /usr/bin/time: a child forked from this script would count the
    script's own pages in its peak."""
    with tempfile.NamedTemporaryFile("r") as report:
        subprocess.run(["/usr/bin/time", "-o", report.name, "-f", "%M %R %F"] + argv, input=stdin,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        peak, minor, major = report.read().split()[-3:]
        return int(peak), int(minor) + int(major)

times = {name: [] for name, _, _ in programs}
for _ in range(runs):
    for name, argv, stdin in programs:
        times[name].append(seconds(argv, stdin))
measured = {name: [peak_and_faults(argv, stdin) for _ in range(3)] for name, argv, stdin in programs}
peaks = {name: max(p for p, _ in runs) for name, runs in measured.items()}
faults = {name: min(f for _, f in runs) for name, runs in measured.items()}

def instructions(argv, stdin):
    """Instructions executed, counted by callgrind; None without valgrind."""
    if shutil.which("valgrind") is None:
        return None
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "cg")
        subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + argv,
                       input=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        for line in open(out):
            if line.startswith("summary:") or line.startswith("totals:"):
                return int(line.split()[1])
    return None

counts = {name: instructions(argv, stdin) for name, argv, stdin in programs}

print(f"start to exit, {runs} runs each, taking turns (python3 is {python})")
print(f"{'program':11} {'median ms':>10} {'best ms':>8} {'peak MB':>8} {'faults':>7} {'M instr':>8}")
for name, _, _ in programs:
    t = times[name]
    c = counts[name]
    print(f"{name:11} {statistics.median(t) * 1000:10.2f} {min(t) * 1000:8.2f} {peaks[name] / 1024:8.1f} "
          f"{faults[name]:7d} {c / 1e6 if c else float('nan'):8.1f}")
for mine in ("qor", "qor script"):
    q = statistics.median(times[mine])
    for peer in ("python3", "lua5.4"):
        line = f"{mine}/{peer}: time {q / statistics.median(times[peer]):.2f}, peak {peaks[mine] / peaks[peer]:.2f}"
        if counts[mine] and counts[peer]:
            line += f", instructions {counts[mine] / counts[peer]:.2f}"
        print(line)
PY
