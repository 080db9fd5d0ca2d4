#!/bin/sh
# Series work next to Python 3, written as a user of each would write it:
# remove-each over 200,000 numbers and over four times as many (a list
# comprehension in Python), which a linear removal takes about four times
# as long over; a
# 5 MB string built by appending joined pieces, then replace/all over it
# (str += and str.replace); and the word frequency of a 5 MB text (split on
# spaces, a map of counts, the pairs sorted by count); and a map of mixed
# keys (integers, strings and words; words are strings in Python) filled
# by put and read by select (a dict and its subscript); and the 5 MB text
# upper-cased, lower-cased, reversed and trimmed, each on a copy (the str
# methods and a slice). Each figure is the
# best of three runs in one process; prints both times and the ratio
# qor / Python (below 1 means qor is faster).
# Usage: bench/series.sh [path to qor]  (default: build/release/qor)
set -e
cd "$(dirname "$0")/.."
QOR=${1:-build/release/qor}
[ -x "$QOR" ] || { echo "build qor first (make build)"; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The text both sides count: 5 MB of words drawn from a vocabulary of
# 20,000 with a skewed frequency, separated by single spaces.
python3 - "$tmp/words.txt" <<'PY'
import random, sys
rng = random.Random(48)
vocab = ["w%d%s" % (i, "xyz"[i % 3] * (i % 5)) for i in range(20000)]
out, size = [], 0
while size < 5_000_000:
    w = vocab[min(int(rng.paretovariate(1.2)) - 1, 19999)] if rng.random() < 0.7 else vocab[rng.randrange(20000)]
    out.append(w)
    size += len(w) + 1
open(sys.argv[1], "w").write(" ".join(out))
PY

cat > "$tmp/b.qor" <<'QOR'
Qor []
best: func [code /local t b] [
	b: none
	loop 3 [
		t: now/precise do code t: to float! difference now/precise t
		if any [none? b t < b] [b: t]
	]
	b
]
print ["remove-each200k" best [
	b: make block! 200000 repeat i 200000 [append b i]
	remove-each x b [even? x]
]]
print ["remove-each800k" best [
	b: make block! 800000 repeat i 800000 [append b i]
	remove-each x b [even? x]
]]
print ["build+replace" best [
	s: make string! 0
	repeat i 400000 [append s rejoin ["item " i ", "]]
	replace/all s ", " ";"
]]
file: %WORDS
print ["wordfreq" best [
	text: read file
	counts: make map! []
	foreach w split text #" " [counts/:w: either n: counts/:w [n + 1] [1]]
	pairs: sort/skip/compare/reverse to block! counts 2 2
]]
print ["split" best [
	text: read file
	split text #" "
]]
print ["textedits" best [
	text: read file
	uppercase copy text lowercase copy text reverse copy text trim copy text
]]
print ["mapmixed" best [
	m: make map! []
	repeat i 100000 [put m i i put m rejoin ["s" i] i put m to word! rejoin ["w" i] i]
	n: 0
	repeat i 100000 [n: n + (select m i) + (select m rejoin ["s" i]) + select m to word! rejoin ["w" i]]
]]
QOR
sed -i "s|%WORDS|%$tmp/words.txt|" "$tmp/b.qor"

cat > "$tmp/b.py" <<'PY'
import sys, time
def best(f):
    b = None
    for _ in range(3):
        t = time.perf_counter(); f(); t = time.perf_counter() - t
        b = t if b is None or t < b else b
    return b
def remove_each():
    b = []
    for i in range(1, 200001): b.append(i)
    b[:] = [x for x in b if x % 2 != 0]
def remove_each_800k():
    b = []
    for i in range(1, 800001): b.append(i)
    b[:] = [x for x in b if x % 2 != 0]
def build_replace():
    s = ""
    for i in range(1, 400001): s += "item " + str(i) + ", "
    s = s.replace(", ", ";")
def wordfreq():
    text = open(sys.argv[1]).read()
    counts = {}
    for w in text.split(" "): counts[w] = counts.get(w, 0) + 1
    pairs = sorted(counts.items(), key=lambda kv: kv[1], reverse=True)
def split():
    text = open(sys.argv[1]).read()
    text.split(" ")
def textedits():
    text = open(sys.argv[1]).read()
    text.upper(); text.lower(); text[::-1]; text.strip()
def mapmixed():
    m = {}
    for i in range(1, 100001):
        m[i] = i
        m["s" + str(i)] = i
        m["w" + str(i)] = i
    n = 0
    for i in range(1, 100001): n = n + m[i] + m["s" + str(i)] + m["w" + str(i)]
print("remove-each200k", best(remove_each))
print("remove-each800k", best(remove_each_800k))
print("build+replace", best(build_replace))
print("wordfreq", best(wordfreq))
print("split", best(split))
print("textedits", best(textedits))
print("mapmixed", best(mapmixed))
PY

"$QOR" "$tmp/b.qor" > "$tmp/q.txt"
python3 "$tmp/b.py" "$tmp/words.txt" > "$tmp/p.txt"
python3 - "$tmp/q.txt" "$tmp/p.txt" <<'PY'
import sys
q = dict(l.split() for l in open(sys.argv[1]) if l.strip())
p = dict(l.split() for l in open(sys.argv[2]) if l.strip())
for name in ["remove-each200k", "remove-each800k", "build+replace", "wordfreq", "split", "textedits", "mapmixed"]:
    print("%-16s qor %.4fs python %.4fs ratio %.2f" % (name, float(q[name]), float(p[name]), float(q[name]) / float(p[name])))
PY
