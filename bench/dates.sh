#!/bin/sh
# Date arithmetic next to Python's datetime, in one run: a million steps of
# adding a day to a date and reading its weekday and day of the month, the
# sum of those printed by both sides so that they are seen to agree. Prints
# the best of three CPU times of each side and the ratio (qor / Python:
# below 1 means qor is faster). qor's time is its script's less that of a
# script that only starts.
#
# A run on an 8-core x86-64 machine shared with other work gave 2.6 (3.0
# to 3.1 before a day added within the month changed only the day bits and
# the operator took its fast path; 4.0 to 4.3 before a path named its date
# field with one look-up); most of what is left is the evaluation of the
# paths and the loop.
# Usage: bench/dates.sh [QOR_BINARY]   (default build-bench/qor)
set -e
cd "$(dirname "$0")/.."
qor=${1:-build-bench/qor}
if [ -z "$1" ]; then
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQOR_BENCH=ON -DQOR_TESTS=OFF >/dev/null
	ninja -C build-bench qor >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf 'Qor []\n' > "$work/start.qor"
cat > "$work/days.qor" <<'QOR'
Qor []
d: 1-Jan-2000 sum: 0
loop 1000000 [d: d + 1 sum: sum + d/weekday + d/day]
print sum
QOR

python3 - "$qor" "$work" <<'PY'
import datetime, os, resource, subprocess, sys, time
qor, work = sys.argv[1], sys.argv[2]

def days():
    d, total, one = datetime.date(2000, 1, 1), 0, datetime.timedelta(days=1)
    for _ in range(1000000):
        d = d + one
        total += d.isoweekday() + d.day
    return total

def cpu(script):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    out = subprocess.run([qor, os.path.join(work, script)], check=True, capture_output=True, text=True).stdout
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime, out.split()

def py_cpu(f):
    t = time.process_time()
    r = f()
    return time.process_time() - t, r

start = min(cpu("start.qor")[0] for _ in range(3))
q_runs = [cpu("days.qor") for _ in range(3)]
p_runs = [py_cpu(days) for _ in range(3)]
q = min(t for t, _ in q_runs) - start
p = min(t for t, _ in p_runs)
print(f"{'task':32} {'qor s':>8} {'python s':>9} {'ratio':>7}")
print(f"{'date + 1, /weekday, /day (1M)':32} {q:8.3f} {p:9.3f} {q / p:7.2f}")
if q_runs[0][1] != [str(p_runs[0][1])]:
    print("results differ: qor", q_runs[0][1], "python", p_runs[0][1])
    sys.exit(1)
PY
