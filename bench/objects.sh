#!/bin/sh
# Making objects next to Python classes, in one run, through the real qor
# binary (which collects as it goes, as a user's program does): a million
# objects of four fields made from a prototype with a body block, made as
# object! from a body block, made from a prototype with no body, the same
# with two of its fields set after, made from a prototype that holds a
# function and calling it, and copied; then objects of two prototypes made
# in turn (half a million of each), a million functions made in a loop,
# each called once (a function costs what an object does: a context, its
# body copied and bound), and a million words made from text, each kept as
# a map's key (Python: strings as a dict's keys). Each side
# prints a sum over its objects, so the two are seen to agree. Prints the
# best of three CPU times of each side and the ratio (qor / Python: below
# 1 means qor is faster). qor's time is its script's less that of a script
# that only starts.
# A run on an 8-core x86-64 machine shared with other work gave 3.1, 3.5,
# 1.8, 2.7, 4.8 and 0.38 (3.3, 5.5, 2.1, 4.9, 8.6 and 0.30 in the same run
# before an object made from one body block took the word table of the last
# one it made, sets of fields of objects sharing a word list kept their
# changed marks beside the list instead of copying it, and a function of a
# prototype was rebuilt for each object with one clone of its body over
# the function's own word table; earlier, 3.9, 4.8, 2.5, 7.5 and 0.35
# before a body that sets only the prototype's fields was checked and bound
# with one table and field paths into objects of one class shared a cache
# entry). What is left is mostly the evaluation of the body block, which
# binding it to each new object sends back to the slower engine, and the
# calls and paths of the loop. Later, a run gave 2.5, 2.3, 1.5, 2.1, 3.7,
# 0.22, 2.3, 5.3 and 0.94 for the rows in order (the last two 6.4 and 1.8 in
# the same run before a function made again from one interface block took
# the last one's word table and the symbol table kept its spellings' hashes
# beside its slots). On a busy machine, later runs gave 2.1 to 2.5 and 2.2
# to 2.3 for the first two rows (2.3 to 2.6 and 2.4 to 2.5 in the same
# runs before a body made into an object again was bound by moving its
# words to the new context). On a busy machine, the best of four runs then
# gave 0.48 s for "make a function, call it" against 0.59 s in the same runs
# before a function made again took its interface block's check, its
# argument cache and its body's bound copy from the last one made from the
# same blocks (about 4.2 times Python, from 5.1), and 0.55 s against 0.58 s
# for "make proto with a function, call"; the other rows' times stayed
# within the machine's noise. On the compiled engine (QOR_ENGINE=compiled),
# on a busy machine, the best of two runs then gave 0.26 s and 0.24 s for
# the first two rows against 0.31 s and 0.32 s in the same runs (Python's
# best 0.15 s) before a set-word of an object being made stored its value
# at once, the cells the engine found of other series outlived the
# allocation of new ones and a buffer's length took no test for a unit of
# 0 (3,500 instructions per object of the first row, from 4,200).
# Under callgrind, 100,000 objects of the function row then took 6,490
# instructions each on the default engine (start-up subtracted), 6,860
# before a function in an object's field, called through `c/bump`, was
# called from the field the path cache found instead of walking the path.
# Under callgrind (100,000 objects, start-up subtracted), instructions per
# object on the compiled engine then went from 2,970 to 2,862 for the first
# row, 1,677 to 1,607 for "make proto []", 4,728 to 4,591 for the function
# row and 3,428 to 1,742 for "copy object, set a field" (4,196 to 3,090 on
# the default engine) once a ready compiled form ran from a lean entry, a
# context's node was written whole instead of filled first, an object made
# from a prototype whose list has no handlers skipped the handlers' walk, a
# body bound again looked itself up among the blocks laid out inline once,
# and a copied object shared its source's word list as a made one does.
# Usage: bench/objects.sh [QOR_BINARY]   (default build-bench/qor)
. "$(dirname "$0")/script_setup.sh"

cat > "$work/proto.qor" <<'QOR'
Qor []
point: make object! [x: y: z: w: 0]
s: 0
repeat i 1000000 [p: make point [x: i y: i z: i w: i and 7] s: s + p/w]
print s
QOR
cat > "$work/fresh.qor" <<'QOR'
Qor []
s: 0
repeat i 1000000 [p: make object! [x: i y: i z: i w: i and 7] s: s + p/w]
print s
QOR
cat > "$work/empty.qor" <<'QOR'
Qor []
point: make object! [x: y: z: 0 w: 3]
s: 0
repeat i 1000000 [p: make point [] s: s + p/w]
print s
QOR
cat > "$work/setfields.qor" <<'QOR'
Qor []
point: make object! [x: y: z: 0 w: 3]
s: 0
repeat i 1000000 [p: make point [] p/x: i p/w: i and 7 s: s + p/w]
print s
QOR
cat > "$work/method.qor" <<'QOR'
Qor []
counter: make object! [n: 0 step: 1 bump: func [] [n: n + step]]
s: 0
repeat i 1000000 [c: make counter [step: i and 7] c/bump s: s + c/n]
print s
QOR
cat > "$work/copy.qor" <<'QOR'
Qor []
point: make object! [x: y: z: 0 w: 3]
s: 0
repeat i 1000000 [p: copy point p/w: i and 7 s: s + p/w]
print s
QOR
cat > "$work/turns.qor" <<'QOR'
Qor []
a: make object! [x: y: 0 w: 1]
b: make object! [w: 2 y: x: 0]
s: 0
repeat i 500000 [p: make a [x: i w: i and 7] q: make b [y: i w: i and 3] s: s + p/w + q/w]
print s
QOR
cat > "$work/funcs.qor" <<'QOR'
Qor []
s: 0
repeat i 1000000 [f: func [x /twice] [either twice [x + x + (i and 7)] [x + (i and 7)]] s: s + f 1]
print s
QOR

cat > "$work/words.qor" <<'QOR'
Qor []
m: make map! []
repeat i 1000000 [put m to word! rejoin ["w" i] i]
print length? m
QOR

python3 - "$qor" "$work" <<'PY'
import copy, sys
sys.path.insert(0, "bench")
from qor_vs_python import compare
qor, work = sys.argv[1], sys.argv[2]

class Point:
    def __init__(self, x, y, z, w): self.x = x; self.y = y; self.z = z; self.w = w

class Counter:
    def __init__(self, step): self.n = 0; self.step = step
    def bump(self): self.n = self.n + self.step

def proto():
    s = 0
    for i in range(1, 1000001):
        p = Point(i, i, i, i & 7)
        s = s + p.w
    return s

def empty():
    s = 0
    for i in range(1, 1000001):
        p = Point(0, 0, 0, 3)
        s = s + p.w
    return s

def setfields():
    s = 0
    for i in range(1, 1000001):
        p = Point(0, 0, 0, 3)
        p.x = i
        p.w = i & 7
        s = s + p.w
    return s

def method():
    s = 0
    for i in range(1, 1000001):
        c = Counter(i & 7)
        c.bump()
        s = s + c.n
    return s

def copied():
    s, point = 0, Point(0, 0, 0, 3)
    for i in range(1, 1000001):
        p = copy.copy(point)
        p.w = i & 7
        s = s + p.w
    return s

class Other:
    def __init__(self, w, y, x): self.w = w; self.y = y; self.x = x

def turns():
    s = 0
    for i in range(1, 500001):
        p = Point(i, 0, 0, i & 7)
        q = Other(i & 3, i, 0)
        s = s + p.w + q.w
    return s

def funcs():
    s = 0
    for i in range(1, 1000001):
        def f(x, twice=False): return x + x + (i & 7) if twice else x + (i & 7)
        s = s + f(1)
    return s

def words():
    m = {}
    for i in range(1, 1000001):
        m["w" + str(i)] = i
    return len(m)

compare(qor, work, (("make proto [4 fields] (1M)", "proto.qor", proto),
                    ("make object! [4 fields] (1M)", "fresh.qor", proto),
                    ("make proto [] (1M)", "empty.qor", empty),
                    ("make proto [], set two fields (1M)", "setfields.qor", setfields),
                    ("make proto with a function, call (1M)", "method.qor", method),
                    ("copy object, set a field (1M)", "copy.qor", copied),
                    ("two prototypes in turn (2 x 0.5M)", "turns.qor", turns),
                    ("make a function, call it (1M)", "funcs.qor", funcs),
                    ("words made from text, map keys (1M)", "words.qor", words)))
PY
