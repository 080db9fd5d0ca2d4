#!/bin/sh
# PARSE over a 10 MB log-style text next to Python's `re` doing the same
# work, in one run: splitting every line into its fields, validating the
# whole text against a line grammar, and summing the times of the ERROR
# lines (five times over, on each side); then a 10 MB text of key=value settings cut into its keys and
# values. Prints the times and the ratios (qor time / Python time: below 1
# means PARSE is faster).
# A run on an 8-core x86-64 machine gave: split 1.72, validate 0.28; on
# one shared with other work, the ERROR times 0.8 to 1.8 (2.4 to 2.9 before
# a text was searched by Horspool's method) and key=value 0.7 to 1.4.
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQOR_BENCH=ON -DQOR_TESTS=OFF >/dev/null
ninja -C build-bench qor >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work/log.txt" <<'PY'
import random, sys
random.seed(7)
levels = ["INFO", "WARN", "ERROR", "DEBUG"]
paths = ["/api/v1/items", "/api/v1/users", "/static/app.js", "/health", "/api/v2/orders/search"]
out, size = [], 0
i = 0
while size < 10_000_000:
    line = "2026-12-%02d %02d:%02d:%02d %s [worker-%d] request id=%d took %dms path=%s\n" % (
        1 + i % 28, i % 24, i % 60, (i * 7) % 60, levels[i % 4], i % 16,
        random.randrange(100000), random.randrange(2000), paths[i % 5])
    out.append(line); size += len(line); i += 1
open(sys.argv[1], "w").write("".join(out))
PY
python3 - "$work/settings.txt" <<'PY'
import random, sys
random.seed(5)
keys = ["host", "port", "user_name", "timeout", "retry", "path", "mode", "log_level"]
out, size = [], 0
while size < 10_000_000:
    line = ";".join("%s=%s" % (k, random.choice(["localhost", "8080", "a b c", "", "/usr/local/share", "x" * random.randrange(12)]))
                    for k in random.sample(keys, 1 + random.randrange(6))) + "\n"
    out.append(line); size += len(line)
open(sys.argv[1], "w").write("".join(out))
PY

python3 - "$work/log.txt" "$work/settings.txt" > "$work/py.txt" <<'PY'
import re, sys, time
text = open(sys.argv[1]).read()
settings = open(sys.argv[2]).read()
t = time.process_time()
fields = re.findall(r"[^ \n]+", text)
split = time.process_time() - t
line = re.compile(r"(?:\d{4}-\d\d-\d\d \d\d:\d\d:\d\d [A-Z]+ \[[a-z0-9-]+\] [^\n]*\n)*")
t = time.process_time()
ok = line.fullmatch(text) is not None
valid = time.process_time() - t
t = time.process_time()
for _ in range(5):
    took = sum(int(m.group(1)) for m in re.finditer(r" ERROR \[[^\]\n]*\] [^\n]*? took (\d+)ms", text))
errors = time.process_time() - t
t = time.process_time()
pairs = re.findall(r"([a-z_]+)=([^;\n]*)", settings)
cut = time.process_time() - t
print(split, valid, errors, cut, len(fields), ok, took, len(pairs))
PY

# Three scripts: reading alone, then reading and each task; the CPU time of
# a task is its script's less that of reading (so a loaded machine does not
# skew the comparison as wall-clock time would).
common='text: read %'"$work"'/log.txt
field: complement charset " ^/"
digit: charset "0123456789"
upper: charset [#"A" - #"Z"]
name: charset [#"a" - #"z" #"0" - #"9" #"-"]
other: complement charset "^/"
line: [4 digit "-" 2 digit "-" 2 digit " " 2 digit ":" 2 digit ":" 2 digit " " some upper " [" some name "] " any other newline]'
printf 'Qor []\n%s\n' "$common" > "$work/read.qor"
printf 'Qor []\n%s\nfields: parse text [collect [any [keep some field | skip]]]\nprint length? fields\n' "$common" > "$work/split.qor"
printf 'Qor []\n%s\nprint parse text [any line]\n' "$common" > "$work/valid.qor"
errors='loop 5 [
	total: 0
	parse text [any [to " ERROR [" thru "] " thru " took " copy n some digit "ms" (total: total + to integer! n)] to end]
]
print total'
printf 'Qor []\n%s\n%s\n' "$common" "$errors" > "$work/errors.qor"
printf 'Qor []\nsettings: read %%%s/settings.txt\n' "$work" > "$work/read-settings.qor"
cut='key-char: charset [#"a" - #"z" #"_"]
value-char: complement charset ";^/"
pairs: make block! 1000
parse settings [any [copy k some key-char "=" copy v any value-char (append pairs k append pairs any [v ""]) [";" | newline]]]
print (length? pairs) / 2'
printf 'Qor []\nsettings: read %%%s/settings.txt\n%s\n' "$work" "$cut" > "$work/cut.qor"

python3 - "$work" "$work/py.txt" <<'PY'
import os, resource, subprocess, sys
work = sys.argv[1]
def cpu(script):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    out = subprocess.run(["./build-bench/qor", os.path.join(work, script)], capture_output=True, text=True).stdout.split()
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime, out
base = min(cpu("read.qor")[0] for _ in range(3))
settings_base = min(cpu("read-settings.qor")[0] for _ in range(3))
split, count = cpu("split.qor")
valid, ok = cpu("valid.qor")
errors, took = min(cpu("errors.qor") for _ in range(2))
cut, pairs = min(cpu("cut.qor") for _ in range(2))
py = open(sys.argv[2]).read().split()
print("PARSE vs Python re on 10 MB texts, CPU seconds (ratio = qor / Python)")
print("%-36s %10s %10s %8s" % ("task", "qor", "python", "ratio"))
for name, q, p in (("split into fields (%s)" % count[0], split - base, py[0]), ("validate every line", valid - base, py[1]),
                   ("sum the ERROR lines' times", errors - base, py[2]), ("cut key=value pairs", cut - settings_base, py[3])):
    print("%-36s %10.3f %10.3f %8.2f" % (name, q, float(p), q / float(p)))
if count[0] != py[4] or (ok[0] == "true") != (py[5] == "True") or took[0] != py[6] or pairs[0] != py[7]:
    print("results differ: qor", count, ok, took, pairs, "python", py[4:])
    sys.exit(1)
PY
