#!/bin/sh
# The JSON and CSV codecs next to Python's json and csv modules, in one run:
# load-json and to-json of a 10 MB document of records, load-csv of a
# 10 MB file, and load-csv of 50,000 lines under a header as plain rows and
# as records (next to csv.reader and csv.DictReader). Prints the best of
# three times of each side and the ratios (qor time / Python time: below 1
# means qor is faster), then records next to rows on each side.
#
# A run on an 8-core x86-64 machine shared with other work gave: load-json
# 0.2, to-json 0.3 to 0.7 (4.3 to 5.8 before to-json gathered its text a
# byte a character), load-csv 0.1; records took 3.5 to 3.9 times as long
# as rows (64 to 85 times before records came from the built-in rows).
# load-json reads well-formed text with the built-in json-decode and
# to-json walks the value with json-encode; load-csv cuts aligned rows with
# csv-rows and makes records of them with csv-records. The PARSE grammars
# still read what those leave (text that is not JSON, so that the error
# names its place; trimmed values and unaligned CSV lines). What records
# cost beyond rows is each record's map: a copy of every name and its hash.
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQOR_BENCH=ON -DQOR_TESTS=OFF >/dev/null
ninja -C build-bench qor >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" <<'PY'
import json, random, sys
random.seed(11)
records, size, i = [], 0, 0
while size < 10_000_000:
    r = {"id": i, "name": "user %d" % i, "email": "u%d@example.org" % i,
         "score": round(random.random() * 100, 3), "active": i % 3 == 0,
         "tags": ["alpha", "b\u00e9ta", "line\nbreak"], "address": {"city": "Paris", "zip": "75%03d" % (i % 1000)},
         "note": None}
    records.append(r)
    size += len(json.dumps(r)) + 1
    i += 1
open(sys.argv[1] + "/data.json", "w", encoding="utf-8").write(json.dumps(records))
lines, size, i = [], 0, 0
while size < 10_000_000:
    line = '%d,user %d,"Street %d, Paris",%0.3f,"said ""hi""",x\r\n' % (i, i, i, random.random() * 100)
    lines.append(line)
    size += len(line)
    i += 1
open(sys.argv[1] + "/data.csv", "w", encoding="utf-8", newline="").write("".join(lines))
lines = ["id,name,city,score,active,note\n"]
for i in range(50_000):
    lines.append('%d,user %d,"City %d, FR",%0.2f,%s,"said ""hi"""\n' % (i, i, i % 300, random.random() * 100, i % 2 == 0))
open(sys.argv[1] + "/table.csv", "w", encoding="utf-8", newline="").write("".join(lines))
PY

# One qor run times each task with the clock around it, best of three.
cat > "$work/tasks.qor" <<QOR
Qor []
t: read %$work/data.json
c: read %$work/data.csv
h: read %$work/table.csv
best: func [code /local t0 d b] [
	b: none
	loop 3 [t0: now/precise do code d: to float! difference now/precise t0 b: either b [min b d][d]]
	b
]
print [best [v: load-json t] best [to-json v] best [load-csv c] best [load-csv h] best [load-csv/header/as-records h]]
QOR

python3 - "$work" build-bench/qor <<'PY'
import csv, io, json, subprocess, sys, time
work, qor = sys.argv[1], sys.argv[2]

text = open(f"{work}/data.json", encoding="utf-8").read()
ctext = open(f"{work}/data.csv", encoding="utf-8", newline="").read()
def best(f):
    # the best of three runs, as on the qor side
    times = []
    for _ in range(3):
        t = time.perf_counter(); r = f(); times.append(time.perf_counter() - t)
    return min(times), r
py_load, value = best(lambda: json.loads(text))
py_dump, _ = best(lambda: json.dumps(value, ensure_ascii=False))
py_csv, _ = best(lambda: list(csv.reader(io.StringIO(ctext, newline=""))))
htext = open(f"{work}/table.csv", encoding="utf-8", newline="").read()
py_rows, _ = best(lambda: list(csv.reader(io.StringIO(htext, newline=""))))
py_records, _ = best(lambda: list(csv.DictReader(io.StringIO(htext, newline=""))))

out = subprocess.run([qor, f"{work}/tasks.qor"], check=True, capture_output=True, text=True).stdout
q_load, q_dump, q_csv, q_rows, q_records = (float(x) for x in out.split())
print(f"{'task':12} {'qor s':>8} {'python s':>9} {'ratio':>7}")
for name, q, p in (("load-json", q_load, py_load), ("to-json", q_dump, py_dump), ("load-csv", q_csv, py_csv),
                   ("csv rows", q_rows, py_rows), ("csv records", q_records, py_records)):
    print(f"{name:12} {q:8.3f} {p:9.3f} {q / p:7.1f}")
# Records next to plain rows of the same 50,000 lines, on each side.
print(f"records / rows: qor {q_records / q_rows:.1f}, python {py_records / py_rows:.1f}")
PY
