#!/bin/sh
# Peak resident memory of loaded data, next to Python 3 (and Lua 5.4 where
# the program has a plain Lua form), every program run in one go:
#   json               a 20 MB JSON document of records, loaded
#   csv                a 3.6 MB CSV file loaded as rows, and a 50 MB one
#   tree               2^20 leaves in blocks of 4, made at their size, and
#                      grown by appending to an empty block
#   copy loop          30 million copies of a short string
# Prints each program's peak MB and seconds and the ratios qor / other
# (below 1: qor uses less or is faster). The data is generated from a fixed
# seed; every program checks that it read all of it.
# Usage: bench/footprint.sh [path to qor]   (default build/release/qor)
set -e
cd "$(dirname "$0")/.."
QOR=${1:-build/release/qor}
if [ -z "$1" ]; then
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build build/release --target qor >/dev/null
fi
python3 - "$(realpath "$QOR")" <<'PY'
import json, os, random, subprocess, sys, tempfile

qor = sys.argv[1]
python = "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else sys.executable
work = tempfile.TemporaryDirectory()
os.chdir(work.name)

random.seed(11)
records, size, i = [], 0, 0
while size < 20_000_000:
    r = {"id": i, "name": "user %d" % i, "email": "u%d@example.org" % i,
         "score": round(random.random() * 100, 3), "active": i % 3 == 0,
         "tags": ["alpha", "b\u00e9ta", "line\nbreak"], "address": {"city": "Paris", "zip": "75%03d" % (i % 1000)},
         "note": None}
    records.append(r)
    size += len(json.dumps(r)) + 1
    i += 1
open("data.json", "w", encoding="utf-8").write(json.dumps(records))
del records
for name, target in (("small.csv", 3_600_000), ("big.csv", 50_000_000)):
    lines, size, i = [], 0, 0
    while size < target:
        line = '%d,user %d,"Street %d, Paris",%0.3f,"said ""hi""",x\r\n' % (i, i, i, random.random() * 100)
        lines.append(line)
        size += len(line)
        i += 1
    open(name, "w", encoding="utf-8", newline="").write("".join(lines))
    del lines

csv_py = ('import csv, io\nv = list(csv.reader(io.StringIO(open("{0}", encoding="utf-8", newline="").read(),'
          ' newline="")))\nprint(len(v))')
programs = [
    ("json 20 MB", {
        "qor": 'v: load-json read %data.json print length? v',
        "python3": 'import json\nv = json.loads(open("data.json", encoding="utf-8").read())\nprint(len(v))',
    }),
    ("csv 3.6 MB", {
        "qor": 'v: load-csv read %small.csv print length? v',
        "python3": csv_py.format("small.csv"),
    }),
    ("csv 50 MB", {
        "qor": 'v: load-csv read %big.csv print length? v',
        "python3": csv_py.format("big.csv"),
    }),
    ("tree, blocks of 4", {
        "qor": 'tree: func [d /local b] [either d = 0 [1] [b: make block! 4 loop 4 [append/only b tree d - 1] b]]\n'
               't: tree 10 print length? t',
        "python3": 'def tree(d):\n    return 1 if d == 0 else [tree(d - 1), tree(d - 1), tree(d - 1), tree(d - 1)]\n'
                   't = tree(10)\nprint(len(t))',
        "lua5.4": 'local function tree(d)\n  if d == 0 then return 1 end\n'
                  '  return {tree(d - 1), tree(d - 1), tree(d - 1), tree(d - 1)}\nend\nprint(#tree(10))',
    }),
    ("tree, appended", {
        "qor": 'tree: func [d /local b] [either d = 0 [1] [b: copy [] loop 4 [append/only b tree d - 1] b]]\n'
               't: tree 10 print length? t',
        "python3": 'def tree(d):\n    if d == 0: return 1\n    b = []\n    for _ in range(4): b.append(tree(d - 1))\n'
                   '    return b\nt = tree(10)\nprint(len(t))',
        "lua5.4": 'local function tree(d)\n  if d == 0 then return 1 end\n  local b = {}\n'
                  '  for _ = 1, 4 do b[#b + 1] = tree(d - 1) end\n  return b\nend\nprint(#tree(10))',
    }),
    ("copy loop 30M", {
        "qor": 'x: "hello world" n: 0 loop 30000000 [s: copy x n: n + 1] print n',
        "python3": 'x = bytearray(b"hello world")\nn = 0\nfor _ in range(30000000):\n    s = x.copy()\n    n += 1\n'
                   'print(n)',
    }),
]
commands = {"qor": [qor], "python3": [python], "lua5.4": ["lua5.4"]}

def measure(lang, text):
    """Peak MB, seconds and output of one run, from /usr/bin/time."""
    source = "program." + lang
    with open(source, "w") as f:
        f.write(("Qor []\n" if lang == "qor" else "") + text + "\n")
    out = subprocess.run(["/usr/bin/time", "-o", "time.txt", "-f", "%M %e"] + commands[lang] + [source],
                         capture_output=True, text=True, check=True).stdout.split()
    kb, seconds = open("time.txt").read().split()[-2:]
    return int(kb) / 1024, float(seconds), out[-1] if out else ""

print(f"{'work':20} {'program':8} {'peak MB':>8} {'seconds':>8}   ratio to qor's peer (peak, time)")
for name, sources in programs:
    results = {lang: measure(lang, text) for lang, text in sources.items()}
    if len({r[2] for r in results.values()}) != 1:
        print(f"{name}: the programs disagree: " + ", ".join(f"{l} {r[2]}" for l, r in results.items()))
    q = results["qor"]
    for lang, (mb, seconds, _) in results.items():
        ratio = "" if lang == "qor" else f"   qor/{lang} {q[0] / mb:.2f}, {q[1] / seconds:.2f}"
        print(f"{name if lang == 'qor' else '':20} {lang:8} {mb:8.1f} {seconds:8.2f}{ratio}")
PY
