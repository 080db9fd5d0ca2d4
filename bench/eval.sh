#!/bin/sh
# Interpreter speed next to Lua 5.4 and Python 3: recursive fib 30, a
# 10-million-step while loop, 3 million calls of a one- and of a
# three-argument function, 3 million updates of an object's field, and a
# block of a million values built by appending and summed by foreach; then
# programs of ordinary code (see eval.qor), among them maps of a million
# integer and string keys filled by put and read by select, a million
# objects made from a prototype, a million appends of a pair as a block
# with a part copied at each thousand (calls with refinements), a million
# readings clamped by max and min and counted by their sign and zero tests,
# a user's function with refinements called plain and through paths, a
# function of three typed arguments clamping a million values,
# the spaces and vowels of a text counted by foreach over its characters,
# a table of records set and summed through paths of their fields, and a
# grid summed through two-step paths, and prices read from a block and
# summed into a map's totals through paths, and a block of three hundred
# thousand names made from a number each, their lengths counted into
# words as they are made, and a quicksort of a hundred thousand numbers by
# a function that loops over its block before it calls itself, and the
# primes below two hundred thousand found by trial division with `//`
# in a function that returns early, and the words of a sentence counted
# into a new map by a function twenty thousand times, and methods logging
# deposits and withdrawals into a hundred accounts, and a thousand numbers
# mapped, filtered and folded by helpers given functions made afresh for
# each call, with the geometric mean of their ratios.
# The same programs in all three languages. Each qor program runs as a
# script of its own through the real binary, the collector on as in any
# user's script, and times itself from after its setup. Prints each
# program's median time over five runs and the ratio qor / other (below 1
# means qor is faster).
# Usage: bench/eval.sh BUILD_DIR   (a Release build; default build-bench)
set -e
build=${1:-build-bench}
ninja -C "$build" qor >/dev/null
qor="$build/qor"
programs="$(dirname "$0")/eval.qor"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cat > "$tmp/b.lua" <<'LUA'
-- With a program's name as its argument, runs that program alone.
local only = arg[1]
local function wanted(name) return only == nil or only == name end
local function time(f) local t = os.clock(); f(); return os.clock() - t end
local function print_time(name, f) if wanted(name) then print(name, time(f)) end end
local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
print_time("fib30", function() fib(30) end)
print_time("count10M", function() local n, i = 0, 0 while i < 10000000 do n = n + 1 i = i + 1 end end)
local function f(x) return x + 1 end
print_time("call3M", function() local n = 0 for i = 1, 3000000 do n = f(n) end end)
local function g(a, b, c) return a + b + c end
print_time("call3args", function() local n = 0 for i = 1, 3000000 do n = g(n, 1, 0) end end)
print_time("field3M", function() local o = {x = 0} for i = 1, 3000000 do o.x = o.x + 1 end end)
print_time("foreach1M", function()
    local b = {} for i = 1, 1000000 do b[#b + 1] = 1 end
    local s = 0 for _, v in ipairs(b) do s = s + v end end)
print_time("fibret", function()
    local function fib(n) if n < 2 then return n end local a = fib(n - 1) local b = fib(n - 2) return a + b end
    return fib(29) end)
print_time("locals", function()
    local function grade(score)
        if score < 0 then return 0 end
        local base = score * 2
        local bonus = 0
        if score > 50 then bonus = 10 end
        if score > 90 then return base + bonus + 5 end
        return base + bonus
    end
    local s, k = 0, 0
    for i = 1, 1000000 do k = k + 7 if k > 120 then k = k - 130 end s = s + grade(k) end
    return s end)
print_time("methods", function()
    local Counter = {} Counter.__index = Counter
    function Counter:bump() self.n = self.n + self.step end
    local cs = {}
    for i = 1, 1000 do cs[#cs + 1] = setmetatable({n = 0, step = i}, Counter) end
    for _ = 1, 1000 do for _, c in ipairs(cs) do c:bump() end end
    local s = 0 for _, c in ipairs(cs) do s = s + c.n end
    return s end)
print_time("fields", function()
    local ps = {}
    for i = 1, 1000 do ps[#ps + 1] = {x = i, y = 2 * i} end
    local s = 0
    for _ = 1, 1000 do for _, p in ipairs(ps) do s = s + p.x - p.y p.x = p.x + 1 end end
    return s end)
local ops = {"inc", "dec", "double", "inc", "reset", "inc", "dec", "inc"}
print_time("case", function()
    local acc, n = 0, 0
    for _ = 1, 200000 do for _, op in ipairs(ops) do
        if op == "inc" then acc = acc + 1
        elseif op == "dec" then acc = acc - 1
        elseif op == "double" then acc = acc * 2
        else n = n + acc acc = 0 end
    end end
    return n end)
print_time("switch", function()
    local acc, n = 0, 0
    local actions = {
        inc = function() acc = acc + 1 end, dec = function() acc = acc - 1 end,
        double = function() acc = acc * 2 end, reset = function() n = n + acc acc = 0 end}
    for _ = 1, 200000 do for _, op in ipairs(ops) do actions[op]() end end
    return n end)
print_time("repeatif", function()
    local n = 0
    for i = 1, 3000000 do
        if i % 2 == 0 then n = n + 1 end
        if i > 2999990 then n = n + i end
    end
    return n end)
print_time("untilif", function()
    local steps = 0
    for start = 1, 10000 do
        local n = start
        repeat
            if n % 2 == 0 then n = n // 2 else n = 3 * n + 1 end
            steps = steps + 1
        until n == 1
    end
    return steps end)
print_time("modloop", function()
    local s = 0 for i = 1, 1000000 do s = s + (i % 7) + i % 5 end return s end)
print_time("primes", function()
    local function is_prime(n)
        if n < 2 then return false end
        local d = 2
        while d * d <= n do
            if n % d == 0 then return false end
            d = d + 1
        end
        return true
    end
    local c = 0 for n = 1, 200000 do if is_prime(n) then c = c + 1 end end return c end)
print_time("userop", function()
    local function mix(a, b) return a * 3 + b end
    local h = 0 for i = 1, 1000000 do h = mix(h, i) & 65535 end return h end)
local function make_tree(depth)
    if depth == 0 then return {1, 2, 3, 4} end
    local b = {} for i = 1, 4 do b[i] = make_tree(depth - 1) end return b
end
print_time("treesum", function()
    local function sum_tree(b)
        local s = 0
        for _, x in ipairs(b) do if type(x) == "table" then s = s + sum_tree(x) else s = s + x end end
        return s
    end
    local tree = make_tree(6)
    local t = 0 for _ = 1, 50 do t = t + sum_tree(tree) end return t end)
print_time("treedepth", function()
    local function depth(b)
        local d = 0
        for _, x in ipairs(b) do if type(x) == "table" then d = math.max(d, depth(x)) end end
        return d + 1
    end
    local tree = make_tree(6)
    local t = 0 for _ = 1, 100 do t = t + depth(tree) end return t end)
local m = {} for i = 1, 1000 do m[i] = i * 3 end
print_time("mapselect", function()
    local s = 0 for _ = 1, 1000 do for i = 1, 1000 do s = s + m[i] end end return s end)
print_time("mappath", function()
    local s = 0 for _ = 1, 1000 do for i = 1, 1000 do s = s + m[i] end end return s end)
print_time("mapput1M", function()
    local m = {} for i = 1, 1000000 do m[i] = i end return #m end)
local big = {} if wanted("mapget1M") then for i = 1, 1000000 do big[i] = i & 7 end end
print_time("mapget1M", function()
    local s = 0 for i = 1, 1000000 do s = s + big[i] end return s end)
local keys = {}
if wanted("mapputstr") or wanted("mapgetstr") then for i = 1, 1000000 do keys[i] = "k" .. i end end
print_time("mapputstr", function()
    local m = {} for _, k in ipairs(keys) do m[k] = 1 end return m end)
local named = {} if wanted("mapgetstr") then for _, k in ipairs(keys) do named[k] = 1 end end
print_time("mapgetstr", function()
    local s = 0 for _, k in ipairs(keys) do s = s + named[k] end return s end)
local Point = {} Point.__index = Point
function Point.new(x, y, z, w) return setmetatable({x = x, y = y, z = z, w = w}, Point) end
print_time("refine", function()
    local s, b = 0, {}
    for i = 1, 1000000 do
        b[#b + 1] = {i, i}
        if #b == 1000 then
            local part = {} for k = 1, 10 do part[k] = b[k] end
            s = s + #part b = {}
        end
    end
    return s end)
print_time("clamp", function()
    local lo, hi, neg, zeros, s, k = -50, 50, 0, 0, 0, 0
    for i = 1, 1000000 do
        k = k + 37
        if k > 200 then k = k - 400 end
        local v = math.max(lo, math.min(hi, k))
        if v < 0 then neg = neg + 1 end
        if v == 0 then zeros = zeros + 1 end
        s = s + (v > 0 and 1 or v < 0 and -1 or 0)
    end
    return neg + zeros + s end)
local function bounded(x, lo, hi)
    local r = x
    if lo then r = math.max(r, lo) end
    if hi then r = math.min(r, hi) end
    return r
end
print_time("userrefine", function()
    local s = 0
    for i = 1, 1000000 do local k = i & 1023 s = s + bounded(k) + bounded(k, 10) + bounded(k, 3, 500) end
    return s end)
print_time("typedargs", function()
    local function clip(x, lo, hi) if x < lo then return lo elseif x > hi then return hi else return x end end
    local s = 0 for i = 1, 1000000 do s = s + clip(i & 1023, 100, 900) end
    return s end)
print_time("charcount", function()
    local parts = {} for i = 1, 100000 do parts[#parts + 1] = "the cat. " end
    local t = table.concat(parts)
    local n, w = 0, 0
    for i = 1, #t do
        local c = t:sub(i, i)
        if c == " " then w = w + 1 end
        if string.find("aeiou", c, 1, true) then n = n + 1 end
    end
    return n + w end)
print_time("rows", function()
    local rows = {} for i = 1, 1000 do rows[#rows + 1] = {i, i * 2, 0} end
    local s = 0
    for _ = 1, 300 do for _, row in ipairs(rows) do row[3] = row[1] + row[2] s = s + row[3] end end
    return s end)
print_time("grid", function()
    local grid = {}
    for y = 1, 100 do local r = {} for x = 1, 100 do r[#r + 1] = x * y end grid[#grid + 1] = r end
    local s = 0
    for _ = 1, 30 do for y = 1, 100 do for x = 1, 100 do s = s + grid[y][x] end end end
    return s end)
print_time("tally", function()
    local prices = {3, 5, 7, 11, 13, 17, 19, 23, 29, 31}
    local tally = {cheap = 0, dear = 0}
    local code = "ABCDEFGHIJ"
    local n = 0
    for _ = 1, 100000 do
        for i = 1, 10 do
            local p = prices[i]
            if p < 15 then tally.cheap = tally.cheap + p else tally.dear = tally.dear + p end
            if code:sub(i, i) == "C" then n = n + 1 end
        end
    end
    return tally.cheap + tally.dear + n end)
print_time("names", function()
    local names, total, longest = {}, 0, 0
    for i = 1, 300000 do
        local name = "item" .. i
        names[#names + 1] = name
        total = total + #name
        if #name > longest then longest = #name end
    end
    return total + longest + #names end)
local function qsort(b)
    if #b <= 1 then local c = {} for i, v in ipairs(b) do c[i] = v end return c end
    local pivot, less, more, same = b[1], {}, {}, {}
    for _, x in ipairs(b) do
        if x < pivot then less[#less + 1] = x elseif x > pivot then more[#more + 1] = x else same[#same + 1] = x end
    end
    local sorted = qsort(less)
    for _, v in ipairs(same) do sorted[#sorted + 1] = v end
    for _, v in ipairs(qsort(more)) do sorted[#sorted + 1] = v end
    return sorted
end
local numbers, x = {}, 1
for i = 1, 100000 do x = (x * 75 + 74) % 65537 numbers[i] = x end
print_time("quicksort", function()
    local sorted = qsort(numbers)
    return sorted[1] + sorted[#sorted] + sorted[50000] end)
local sentence = "the quick brown fox jumps over the lazy dog and the dog sleeps while the fox runs far away from the dog"
local words = {} for w in sentence:gmatch("[^ ]+") do words[#words + 1] = w end
local function count_words(ws)
    local m = {}
    for _, w in ipairs(ws) do local c = m[w] m[w] = c and c + 1 or 1 end
    return m
end
print_time("wordcount", function()
    local n = 0 for _ = 1, 20000 do n = n + count_words(words)["the"] end return n end)
local Account = {}
Account.__index = Account
function Account:deposit(amt) self.balance = self.balance + amt self.log[#self.log + 1] = amt end
function Account:withdraw(amt)
    if amt > self.balance then self.log[#self.log + 1] = 0
    else self.balance = self.balance - amt self.log[#self.log + 1] = -amt end
end
print_time("accounts", function()
    local accts = {}
    for i = 1, 100 do accts[i] = setmetatable({balance = 0, log = {}}, Account) end
    for _ = 1, 3000 do for _, a in ipairs(accts) do a:deposit(10) a:withdraw(3) a:withdraw(20) end end
    local s = 0 for _, a in ipairs(accts) do s = s + a.balance + #a.log end return s end)
print_time("objects", function()
    local s = 0 for i = 1, 1000000 do local p = Point.new(i, i, i, i & 7) s = s + p.w end return s end)
local function map_fn(f, b) local out = {} for _, x in ipairs(b) do out[#out + 1] = f(x) end return out end
local function filter_fn(f, b) local out = {} for _, x in ipairs(b) do if f(x) then out[#out + 1] = x end end return out end
local function fold_fn(f, acc, b) for _, x in ipairs(b) do acc = f(acc, x) end return acc end
local nums = {} for i = 1, 1000 do nums[i] = i end
print_time("higher", function()
    local s = 0
    for _ = 1, 300 do
        local sq = map_fn(function(x) return x * 3 end, nums)
        local ev = filter_fn(function(x) return x % 2 == 0 end, sq)
        s = s + fold_fn(function(a, x) return a + x end, 0, ev)
    end
    return s end)
LUA

cat > "$tmp/b.py" <<'PY'
import sys
import time
# With a program's name as its argument, runs that program alone.
only = sys.argv[1] if len(sys.argv) > 1 else None
def fib(n): return n if n < 2 else fib(n - 1) + fib(n - 2)
def f(x): return x + 1
def g(a, b, c): return a + b + c
class O: pass
def count():
    n = 0
    i = 0
    while i < 10000000:
        n = n + 1
        i = i + 1
def calls():
    n = 0
    for _ in range(3000000): n = f(n)
def calls3():
    n = 0
    for _ in range(3000000): n = g(n, 1, 0)
def field():
    o = O()
    o.x = 0
    for _ in range(3000000): o.x = o.x + 1
def each():
    b = []
    for _ in range(1000000): b.append(1)
    s = 0
    for v in b: s = s + v
def fibr(n):
    if n < 2: return n
    a = fibr(n - 1)
    b = fibr(n - 2)
    return a + b
def grade(score):
    if score < 0: return 0
    base = score * 2
    bonus = 0
    if score > 50: bonus = 10
    if score > 90: return base + bonus + 5
    return base + bonus
def locals_():
    s = 0; k = 0
    for i in range(1, 1000001):
        k = k + 7
        if k > 120: k = k - 130
        s = s + grade(k)
    return s
class Counter:
    def __init__(self, step): self.n = 0; self.step = step
    def bump(self): self.n = self.n + self.step
def methods():
    cs = []
    for i in range(1, 1001): cs.append(Counter(i))
    for _ in range(1000):
        for c in cs: c.bump()
    s = 0
    for c in cs: s = s + c.n
    return s
class P:
    def __init__(self, x, y): self.x = x; self.y = y
def fields():
    ps = []
    for i in range(1, 1001): ps.append(P(i, 2 * i))
    s = 0
    for _ in range(1000):
        for p in ps:
            s = s + p.x - p.y
            p.x = p.x + 1
    return s
OPS = ["inc", "dec", "double", "inc", "reset", "inc", "dec", "inc"]
def case_():
    acc = 0; n = 0
    for _ in range(200000):
        for op in OPS:
            if op == "inc": acc = acc + 1
            elif op == "dec": acc = acc - 1
            elif op == "double": acc = acc * 2
            else: n = n + acc; acc = 0
    return n
def switch():
    acc = 0; n = 0
    for _ in range(200000):
        for op in OPS:
            match op:
                case "inc": acc = acc + 1
                case "dec": acc = acc - 1
                case "double": acc = acc * 2
                case "reset": n = n + acc; acc = 0
    return n
def repeatif():
    n = 0
    for i in range(1, 3000001):
        if i % 2 == 0: n = n + 1
        if i > 2999990: n = n + i
    return n
def untilif():
    steps = 0
    for start in range(1, 10001):
        n = start
        while True:
            if n % 2 == 0: n = n // 2
            else: n = 3 * n + 1
            steps = steps + 1
            if n == 1: break
    return steps
def modloop():
    s = 0
    for i in range(1, 1000001): s = s + (i % 7) + i % 5
    return s
def is_prime(n):
    if n < 2: return False
    d = 2
    while d * d <= n:
        if n % d == 0: return False
        d += 1
    return True
def primes():
    c = 0
    for n in range(1, 200001):
        if is_prime(n): c += 1
    return c
def mix(a, b): return a * 3 + b
def userop():
    h = 0
    for i in range(1, 1000001): h = mix(h, i) & 65535
    return h
def make_tree(depth):
    if depth == 0: return [1, 2, 3, 4]
    return [make_tree(depth - 1) for _ in range(4)]
def sum_tree(b):
    s = 0
    for x in b: s = s + (sum_tree(x) if isinstance(x, list) else x)
    return s
def treesum():
    tree = make_tree(6)
    t = 0
    for _ in range(50): t = t + sum_tree(tree)
    return t
def depth(b):
    d = 0
    for x in b:
        if isinstance(x, list): d = max(d, depth(x))
    return d + 1
def treedepth():
    tree = make_tree(6)
    t = 0
    for _ in range(100): t = t + depth(tree)
    return t
def mapselect():
    m = {}
    for i in range(1, 1001): m[i] = i * 3
    s = 0
    for _ in range(1000):
        for i in range(1, 1001): s = s + m.get(i)
    return s
def mappath():
    m = {}
    for i in range(1, 1001): m[i] = i * 3
    s = 0
    for _ in range(1000):
        for i in range(1, 1001): s = s + m[i]
    return s
# Maps of a million keys (integers, then strings) filled and read, and
# objects of a class with four fields; what a program reads is made before
# the clock starts.
def mapput(_):
    m = {}
    for i in range(1, 1000001): m[i] = i
    return len(m)
def int_map():
    m = {}
    for i in range(1, 1000001): m[i] = i & 7
    return m
def mapget(m):
    s = 0
    for i in range(1, 1000001): s = s + m.get(i)
    return s
def string_keys(): return ["k" + str(i) for i in range(1, 1000001)]
def mapputstr(keys):
    m = {}
    for k in keys: m[k] = 1
    return len(m)
def string_map():
    keys = string_keys()
    return keys, {k: 1 for k in keys}
def mapgetstr(both):
    keys, m = both
    s = 0
    for k in keys: s = s + m.get(k)
    return s
def clamp():
    lo = -50; hi = 50; neg = 0; zeros = 0; s = 0; k = 0
    for i in range(1, 1000001):
        k = k + 37
        if k > 200: k = k - 400
        v = max(lo, min(hi, k))
        if v < 0: neg = neg + 1
        if v == 0: zeros = zeros + 1
        s = s + (v > 0) - (v < 0)
    return neg + zeros + s
class Point:
    def __init__(self, x, y, z, w): self.x = x; self.y = y; self.z = z; self.w = w
def refine():
    s = 0
    b = []
    for i in range(1, 1000001):
        b.append([i, i])
        if len(b) == 1000:
            s = s + len(b[:10])
            b.clear()
    return s
def bounded(x, low=None, high=None):
    r = x
    if low is not None: r = max(r, low)
    if high is not None: r = min(r, high)
    return r
def userrefine():
    s = 0
    for i in range(1, 1000001):
        k = i & 1023
        s = s + bounded(k) + bounded(k, low=10) + bounded(k, low=3, high=500)
    return s
def clip(x, lo, hi):
    if x < lo: return lo
    if x > hi: return hi
    return x
def typedargs():
    s = 0
    for i in range(1, 1000001): s = s + clip(i & 1023, 100, 900)
    return s
def charcount():
    parts = []
    for _ in range(100000): parts.append("the cat. ")
    t = "".join(parts)
    n = w = 0
    for c in t:
        if c == " ": w = w + 1
        if c in "aeiou": n = n + 1
    return n + w
def rows():
    table = []
    for i in range(1, 1001): table.append([i, i * 2, 0])
    s = 0
    for _ in range(300):
        for row in table:
            row[2] = row[0] + row[1]
            s = s + row[2]
    return s
def grid():
    g = []
    for y in range(1, 101):
        r = []
        for x in range(1, 101): r.append(x * y)
        g.append(r)
    s = 0
    for _ in range(30):
        for y in range(1, 101):
            for x in range(1, 101): s = s + g[y - 1][x - 1]
    return s
def tally():
    prices = [3, 5, 7, 11, 13, 17, 19, 23, 29, 31]
    totals = {"cheap": 0, "dear": 0}
    code = "ABCDEFGHIJ"
    n = 0
    for _ in range(100000):
        for i in range(10):
            p = prices[i]
            if p < 15: totals["cheap"] = totals["cheap"] + p
            else: totals["dear"] = totals["dear"] + p
            if code[i] == "C": n = n + 1
    return totals["cheap"] + totals["dear"] + n
def names():
    names = []
    total = 0
    longest = 0
    for i in range(1, 300001):
        name = "item" + str(i)
        names.append(name)
        total = total + len(name)
        if len(name) > longest: longest = len(name)
    return total + longest + len(names)
def quicksort_numbers():
    numbers, x = [], 1
    for _ in range(100000):
        x = (x * 75 + 74) % 65537
        numbers.append(x)
    return numbers
def qsort(b):
    if len(b) <= 1: return list(b)
    pivot = b[0]
    less, more, same = [], [], []
    for x in b:
        if x < pivot: less.append(x)
        elif x > pivot: more.append(x)
        else: same.append(x)
    return qsort(less) + same + qsort(more)
def quicksort(numbers):
    s = qsort(numbers)
    return s[0] + s[-1] + s[49999]
def objects(_):
    s = 0
    for i in range(1, 1000001):
        p = Point(i, i, i, i & 7)
        s = s + p.w
    return s
def count_words(ws):
    m = {}
    for w in ws:
        c = m.get(w)
        m[w] = c + 1 if c else 1
    return m
def wordcount(words):
    n = 0
    for _ in range(20000): n = n + count_words(words)["the"]
    return n
class Account:
    def __init__(self): self.balance = 0; self.log = []
    def deposit(self, amt): self.balance = self.balance + amt; self.log.append(amt)
    def withdraw(self, amt):
        if amt > self.balance: self.log.append(0)
        else: self.balance = self.balance - amt; self.log.append(-amt)
def accounts(_):
    accts = [Account() for i in range(100)]
    for _ in range(3000):
        for a in accts: a.deposit(10); a.withdraw(3); a.withdraw(20)
    s = 0
    for a in accts: s = s + a.balance + len(a.log)
    return s
def map_fn(f, b):
    out = []
    for x in b: out.append(f(x))
    return out
def filter_fn(f, b):
    out = []
    for x in b:
        if f(x): out.append(x)
    return out
def fold_fn(f, acc, b):
    for x in b: acc = f(acc, x)
    return acc
def higher(nums):
    s = 0
    for _ in range(300):
        sq = map_fn(lambda x: x * 3, nums)
        ev = filter_fn(lambda x: x % 2 == 0, sq)
        s = s + fold_fn(lambda a, x: a + x, 0, ev)
    return s
for name, body in (("fib30", lambda: fib(30)), ("count10M", count), ("call3M", calls),
                   ("call3args", calls3), ("field3M", field), ("foreach1M", each),
                   ("fibret", lambda: fibr(29)), ("locals", locals_), ("methods", methods), ("fields", fields),
                   ("case", case_), ("switch", switch), ("repeatif", repeatif), ("untilif", untilif),
                   ("modloop", modloop), ("primes", primes), ("userop", userop), ("treesum", treesum), ("treedepth", treedepth),
                   ("mapselect", mapselect), ("mappath", mappath), ("refine", refine), ("clamp", clamp),
                   ("userrefine", userrefine), ("typedargs", typedargs), ("charcount", charcount),
                   ("rows", rows), ("grid", grid), ("tally", tally), ("names", names)):
    if only in (None, name):
        t = time.perf_counter(); body(); print(name, time.perf_counter() - t)
for name, setup, body in (("mapput1M", lambda: None, mapput), ("mapget1M", int_map, mapget),
                          ("mapputstr", string_keys, mapputstr), ("mapgetstr", string_map, mapgetstr),
                          ("objects", lambda: None, objects), ("quicksort", quicksort_numbers, quicksort),
                          ("wordcount", lambda: "the quick brown fox jumps over the lazy dog and the dog sleeps while the fox runs far away from the dog".split(" "), wordcount),
                          ("accounts", lambda: None, accounts), ("higher", lambda: list(range(1, 1001)), higher)):
    if only in (None, name):
        given = setup()
        t = time.perf_counter(); body(given); print(name, time.perf_counter() - t)
PY

# Each program runs five times in each language, the three languages one
# after the other for each program, so that the three times of a ratio
# are taken within a second or two of each other (this machine's speed
# swings from minute to minute); a program's time is the median of its five.
runs=5
for i in $(seq $runs); do
    for name in $("$qor" "$programs"); do
        "$qor" "$programs" "$name" >> "$tmp/qor.all"
        lua5.4 "$tmp/b.lua" "$name" | tr '\t' ' ' >> "$tmp/lua.all"
        python3 "$tmp/b.py" "$name" >> "$tmp/py.all"
    done
done
# The median of each program's times, the programs in their first order.
median() {
    awk '{ if (!($1 in seen)) { seen[$1] = 1; order[++n] = $1 } t[$1, ++c[$1]] = $2 }
         END { for (i = 1; i <= n; i++) { k = order[i]; m = c[k]
                 for (a = 1; a <= m; a++) v[a] = t[k, a]
                 for (a = 2; a <= m; a++) for (b = a; b > 1 && v[b - 1] > v[b]; b--) { x = v[b]; v[b] = v[b - 1]; v[b - 1] = x }
                 print k, v[int((m + 1) / 2)] } }' "$1"
}
median "$tmp/qor.all" > "$tmp/qor.txt"
median "$tmp/lua.all" > "$tmp/lua.txt"
median "$tmp/py.all" > "$tmp/py.txt"
printf '%-10s %9s %9s %9s %10s %10s\n' program qor lua python qor/lua qor/python
# The programs in qor's order, each with its times from the three files;
# then the geometric mean of the ratios of the ordinary programs (those
# after foreach1M).
awk 'FILENAME == ARGV[1] { order[++n] = $1; q[$1] = $2 }
     FILENAME == ARGV[2] { l[$1] = $2 }
     FILENAME == ARGV[3] { p[$1] = $2 }
     END { ordinary = 0
           for (i = 1; i <= n; i++) { k = order[i]
             printf "%-10s %8.3fs %8.3fs %8.3fs %10.2f %10.2f\n", k, q[k], l[k], p[k], q[k] / l[k], q[k] / p[k]
             if (ordinary) { m++; gl += log(q[k] / l[k]); gp += log(q[k] / p[k]) }
             if (k == "foreach1M") ordinary = 1 }
           if (m) printf "%-10s %9s %9s %9s %10.2f %10.2f\n", "geomean", "", "", "", exp(gl / m), exp(gp / m) }' \
    "$tmp/qor.txt" "$tmp/lua.txt" "$tmp/py.txt"
