#!/usr/bin/env python3
"""Random programs run by the compiled engine and by the walker agree.

Each case is a few functions and a driver that calls each of them several
times in a loop, so that every block runs first on the walker and then from
its compiled form. The functions' bodies draw from the constructs the
compiled form has instructions for and from those it leaves to the walker's
step: set-words of locals and globals, `/local` words, `return` and `exit`,
object fields read and set through paths (objects of one prototype and of
other layouts, set-paths as arguments), calls with refinements of
natives and functions, `if`, `unless`, `until`, `switch`, `catch/name`,
`either`, `case`, `loop`, `while` and `repeat` with `break` (their
conditions words alone and comparisons with constants or of two words,
some joined by `and`, `or` and `xor`), `throw` caught
by the driver, errors (a zero divide, a type error), a function word set to
another function of another arity while the program runs, a body block
changed while it runs, blocks of loops changed between their runs and
while they run, `continue`, `break/return` and `return` inside loops,
`unless` set to a function of its own while the program runs, and
`recycle`, which empties the forms' table, `any` and `all` (nested, as
values and conditions, holding returns, breaks and errors, one over a
block changed between its runs), objects made in loops from a
prototype's body and by `context`, a block changed in place between its
runs, new global words made while
globals are read and set, blocks done inside a body that
set its locals, a deeper call ended by an error a try in the body
catches, integer results that leave the 32-bit range, and parens of
several statements that return, exit or break out of them. Every
call's value, or its error molded whole (its near, where and stack
included), is printed; `QOR_ENGINE=compiled` must print exactly what
`QOR_ENGINE=walker` prints.

A second family of programs is made of calls: functions of no to four
arguments, typed arguments, refinements given in paths in any order or
not at all, locals, recursion that reads its own arguments after the inner
call returned, deep recursion ending in stack-overflow (also through the blocks of
either and if), calls within blocks of either, if and loop laid out
within each other, repeat and foreach over global words while new
global words are made, called in loops
long enough that each call runs from the form the function's body keeps,
while the program sets the functions' words to functions of other
arities and refinements (a function even its own word), changes their
bodies by growing them and in place, and recycles inside calls and inside
their arguments; operators made of those functions (one whose body prints)
are called the same way, and their words set to other operators.
Some functions set a global word, or their own argument, to a number or
none before a value that turns their run over (a float where integers
were, a zero divisor), and the program sets that word to a float or to
an object and back.

A third family reads and sets paths of a word and one or two elements (an
integer, a word, a get-word, a paren) through blocks, parens, maps, dates,
times, strings, binaries, pairs and tuples, in loops and in functions
called in loops: in range and past the end, with values held in their
cells stored back through a block, a series whose change handler logs
each change, and errors (an index out of range, a field that is not one).

A fourth family mixes those paths with paths the direct routes turn away
while the code runs: a word that holds a map at one turn and an object at
the next, a block of functions whose element a path calls with its
arguments, paths as arguments and as operands of operators, set-paths
whose value is a chain of operators, and a map's key read through maps of
the same keys in other orders, with pairs removed and a map cleared, and
put and select on those maps (words, strings and integers as keys) and on
the word that holds an object at times.

A fifth family sets words to the value of an operator over a word and a
whole constant or another word, as statements of their own in loops: the
operands come to hold other types or no value, the operator's word holds
another operator for a while, the global values move, and a trace
callback watches some of the statements.

A sixth family runs loops laid out in a function's body (a while over a
comparison with a constant, a count loop, a repeat, a foreach, some with a
loop within) whose body changes the loop's blocks while it runs: its own
body grown and poked, and a while's condition given another bound by the
body or by a call it makes, with break, continue, errors and recycles.

A seventh family divides and takes remainders (`/`, `%`, `//`) of words
and constants of every number type and of either sign, zero and the
integer range's ends among them, as their types change between calls, in
statements and in the conditions of `either` and `unless`.

A ninth family makes objects from one body block in a loop, the body
changed in place, grown, run as a plain block and its words set between
the makes, some objects' bodies failing half-way, with collections.

An eighth family calls methods through paths over a block of objects made
from one prototype and of other layouts, while the program sets an
object's method to a function of another arity, to a native or to no
function, and reorders and grows the block.

A tenth family recurses to depths from none to a hundred thousand calls,
straight and through natives that run blocks: ending in a value, a
return, an exit, a throw, a break out of the function to a loop around
the call, a zero divide, an unset word, an error a try or attempt at the
bottom catches and stack-overflow, with bodies changed and collections
between the calls; the last call's error is left uncaught, so its where
and the whole call stack are printed.

An eleventh family nests the natives the compiled form lays out inline
within each other's blocks, as values: any, all, case (and case/all),
either, if, unless, switch (and switch/default), loop, repeat, while,
do, catch and parens, and the natives that run a block for each item
(foreach, forall, remove-each), around words, comparisons, constants and
none, with a set of a local in some blocks (so their order shows), a
break, break/return or continue in some loops, a throw in each catch and
a return from the function in some blocks; each function is called with
several arguments, again and again. Some conditions call a function that
gives no value, or one that comes to take an argument once the functions
ran from their forms, so that the condition takes the value after it and
the rest of its block runs out of step.

A twelfth family compares values the fast path of numbers does not take
(chars, words, strings, blocks, none) and values it takes with operands
that run code (calls, parens that log, paths, a paren that breaks out of
its loop or throws), as the values change type between the calls.

Usage: engines_agree.py QOR_BINARY [COUNT] [SEED] [--part K/N]
"""
import os
import sys

import qor_script


class Case:
    """One random program: its functions and its driver, as source lines."""

    def __init__(self, rng, count):
        self.rng = rng
        self.count = count
        self.arity = [rng.choice([1, 2]) for _ in range(count)]
        self.lines = ["a: 1", "b: 2", "o: make object! [x: 3 y: 4]", "fb: [1 2]", "g1: func [p] [p + 1]",
                      "g2: func [p q] [p * q]", "p0: make object! [x: 1 y: 2]",
                      "ps: reduce [make p0 [] make p0 [x: 5] make object! [y: 7 x: 8] make p0 [y: 0]]",
                      "h2: func [a /twice /add n /local v] [v: a if twice [v: v * 2] if add [v: v + n] v]",
                      "t: 0 lb: [loop 2 [t: t + 1]]",
                      "lb2: [loop 3 [t: t + 1 if (length? last lb2) < 20 [append last lb2 [t: t - 1]]]]",
                      "unless1: :unless unless2: func [c b] [either c [none] [do b]]", "cb: [a: a + 1]",
                      "ab: [any [a > 5 b]]", "tq: :tail?"]
        for k in range(count):
            args = "n" if self.arity[k] == 1 else "n m"
            self.lines.append("f%d: func [%s /local t u w1 w2] [t: 0 u: 1 %s]" % (k, args, self.body(k)))
        self.lines += self.driver()

    def const(self):
        return str(self.rng.randint(-3, 9))

    # A value: a word, a constant, a field, a call of a lower function.
    def leaf(self, k):
        r = self.rng.random()
        if r < 0.2:
            return "n"
        if r < 0.35:
            return "t"
        if r < 0.45:
            return self.rng.choice(["a", "b", "u"])
        if r < 0.55:
            return "o/" + self.rng.choice(["x", "y"])
        if r < 0.65 and k > 0:
            return "(%s)" % self.call(self.rng.randrange(k), k)
        if r < 0.7:
            return self.rng.choice(["(g1 n)", "(g2 n 2)", "length? [1 2 3]", "first [5 6]"])
        return self.const()

    def call(self, j, k):
        args = " ".join(self.expr(k, 1) for _ in range(self.arity[j]))
        return "f%d %s" % (j, args)

    # Left to right operators over leaves, sometimes in parens.
    def expr(self, k, depth=2):
        text = self.leaf(k)
        for _ in range(self.rng.randint(0, 2)):
            op = self.rng.choice(["+", "-", "*", "+", "-"])
            right = self.leaf(k) if depth <= 0 or self.rng.random() < 0.7 else "(%s)" % self.expr(k, depth - 1)
            text = "%s %s %s" % (text, op, right)
        return text

    # A comparison with a constant or of two words, at times joined to
    # another condition by and, or or xor; a word alone; an any or all of
    # such conditions and of parity tests; or a test over calls that only
    # read and operators (tq, a word that statements set to tail? or head?
    # in turn), at times under a not.
    def cond(self, k):
        op = self.rng.choice(["<", ">", "=", "<>", "<=", ">="])
        r = self.rng.random()
        if r < 0.06:
            w = self.rng.choice(["n", "t", "a", "b"])
            test = self.rng.choice(["even? %s" % w, "zero? %s" % w, "tail? fb", "tail? next fb", "tq fb",
                                    "tq next fb", "zero? length? next fb", "odd? length? fb",
                                    "positive? max %s %s" % (w, self.const()),
                                    "negative? min %s %s" % (w, self.const()),
                                    "even? %s + %s" % (w, self.const()), "odd? %s * 3 - %s" % (w, w),
                                    "positive? max %s - 1 %s" % (w, self.const()),
                                    "positive? max %s either %s > 0 [%s] [-1]" % (w, w, self.const())])
            return test if self.rng.random() < 0.3 else "not " + test
        if r < 0.1:
            parts = [self.cond(k) if self.rng.random() < 0.7 else "%s %s" % (
                self.rng.choice(["even?", "odd?", "zero?"]), self.rng.choice(["n", "t", "a", "b"]))
                for _ in range(self.rng.randint(1, 3))]
            return "%s [%s]" % (self.rng.choice(["any", "all"]), " ".join(parts))
        if r < 0.18:
            return self.rng.choice(["n", "t", "a", "b", "u", "w1", "w2"])
        if r < 0.3:
            words = ["n", "t", "a", "b", "u"]
            text = "%s %s %s" % (self.rng.choice(words), op, self.rng.choice(words))
        else:
            text = "%s %s %s" % (self.expr(k, 0), op, self.const())
        if self.rng.random() < 0.15:
            return "%s %s (%s)" % (text, self.rng.choice(["and", "or", "xor"]), self.cond(k))
        return text

    def block(self, k, depth):
        return " ".join(self.statement(k, depth) for _ in range(self.rng.randint(1, 3)))

    def statement(self, k, depth):
        r = self.rng.random()
        inner = depth > 0
        if r < 0.25:
            return self.more(k, depth, self.rng.random())
        if r < 0.32:
            return self.picks(k, depth)
        r = self.rng.random()
        if r < 0.16:
            return "t: %s" % self.expr(k) if self.rng.random() < 0.9 else "tq: either odd? t [:head?] [:tail?]"
        if r < 0.22:
            return "%s: %s" % (self.rng.choice(["a", "b", "u"]), self.expr(k))
        if r < 0.27:
            return "o/%s: %s" % (self.rng.choice(["x", "y"]), self.expr(k))
        if r < 0.34:
            return "if %s [return %s]" % (self.cond(k), self.expr(k))
        if r < 0.37:
            return "if %s [exit]" % self.cond(k)
        if r < 0.44 and inner:
            return "either %s [%s] [%s]" % (self.cond(k), self.block(k, depth - 1), self.block(k, depth - 1))
        if r < 0.49 and inner:
            return "case [%s [%s] true [%s]]" % (self.cond(k), self.block(k, depth - 1), self.block(k, depth - 1))
        if r < 0.55 and inner:
            return "loop %d [t: t + 1 if t > %s [break] %s]" % (self.rng.randint(0, 4), self.const(),
                                                               self.block(k, depth - 1))
        if r < 0.6 and inner:
            # Each depth counts with a word of its own, which nothing else sets.
            # Its condition a comparison, or a chain of operators.
            w = "w%d" % depth
            if self.rng.random() < 0.25:
                # A walk over a block to its tail, the test one that only reads.
                test = self.rng.choice(["not tail? %s", "not empty? %s"]).replace("%s", w)
                return "%s: fb while [%s] [%s: next %s %s]" % (w, test, w, w, self.block(k, depth - 1))
            test = w if self.rng.random() < 0.6 else self.rng.choice(["%s * 2 + 1", "%s + 1 * 2", "%s % 5 + %s"]).replace("%s", w)
            return "%s: 0 while [%s < %d] [%s: %s + 1 %s]" % (w, test, self.rng.randint(0, 4), w, w,
                                                            self.block(k, depth - 1))
        if r < 0.65 and inner:
            # The word counted by a repeat: one the repeats of every depth
            # share, or one of its depth's own.
            word = self.rng.choice(["i", "gi%d" % depth])
            return "repeat %s %d [t: t + %s %s]" % (word, self.rng.randint(0, 3), word, self.block(k, depth - 1))
        if r < 0.69:
            return "if %s [throw %s]" % (self.cond(k), self.expr(k))
        if r < 0.72:
            return "t: t / (%s - %s)" % (self.expr(k, 0), self.expr(k, 0))
        if r < 0.74:
            return "if %s [t: t + \"x\"]" % self.cond(k)
        if r < 0.78:
            # A word that held a one-argument function holds one of two.
            return "if %s [g1: :g2] if %s [g1: func [p] [p - 1]]" % (self.cond(k), self.cond(k))
        if r < 0.81:
            return "t: length? copy/part [1 2 3 4] %d" % self.rng.randint(0, 4)
        if r < 0.83:
            return "if %s [recycle]" % self.cond(k)
        if r < 0.86:
            # The body of the function changed by its own run.
            return "if %s [append body-of :f%d [t: t + 1]]" % (self.cond(k), k)
        if r < 0.88 and inner:
            return "loop %d [t: t + 1 if %s [continue] %s]" % (self.rng.randint(0, 4), self.cond(k),
                                                              self.block(k, depth - 1))
        if r < 0.9 and inner:
            w = "w%d" % depth
            return "t: %s: 0 while [%s < %d] [%s: %s + 1 if %s [break/return %s] %s]" % (
                w, w, self.rng.randint(0, 4), w, w, self.cond(k), self.expr(k), self.block(k, depth - 1))
        if r < 0.92 and inner:
            return "t: any [loop %d [if %s [return %s] unless %s [%s]] t]" % (
                self.rng.randint(0, 3), self.cond(k), self.expr(k), self.cond(k), self.block(k, depth - 1))
        if r < 0.93:
            # A loop's block changed between its runs and while it runs.
            return "do lb if %s [append last lb [t: t * 2]] do lb2" % self.cond(k)
        if r < 0.94:
            # A control word holding a function of its own while the code runs.
            return "if %s [unless: :unless2] if %s [unless: :unless1]" % (self.cond(k), self.cond(k))
        if r < 0.96:
            # New global words while the code runs (the global context grows
            # and its values move), then globals read and set again.
            return "if %s [set to-word rejoin [\"fresh\" t u] a] a: a + 1 b: b - a" % self.cond(k)
        if r < 0.975:
            # Objects made in a loop from a prototype and from a body, the
            # body bound anew to each object it makes.
            return self.rng.choice(["loop 6 [p: make p0 [x: t + %s y: x * 2] t: t + p/y - p/x]",
                                    "loop 6 [p: context [x: t y: x + %s] t: t + p/y]"]) % self.const()
        if r < 0.99:
            # A block changed in place between its runs.
            return "do cb poke cb 3 either odd? a ['+] ['-]"
        return "t: %s" % self.expr(k)

    # Paths over objects of one prototype and of other layouts, set-paths
    # as arguments, the object word given an object of another layout.
    def more(self, k, depth, r):
        inner = depth > 0
        if r < 0.2:
            return "foreach p ps [p/x: p/x + %s t: t + p/y]" % self.expr(k, 0)
        if r < 0.3:
            return "t: g2 o/x: %s %s" % (self.expr(k, 0), self.const())
        if r < 0.35:
            return "if %s [o: make object! [z: 0 y: %s x: t]]" % (self.cond(k), self.const())
        if r < 0.5:
            path = self.rng.choice(["h2/twice", "h2/add", "h2/add/twice", "h2/twice/add"])
            more = " " + self.expr(k, 0) if "add" in path else ""
            return "t: %s %s%s" % (path, self.expr(k, 0), more)
        if r < 0.55:
            return "t: length? append/only copy [%s] [%s]" % (self.const(), self.const())
        if r < 0.62:
            return "unless %s [t: %s]" % (self.cond(k), self.expr(k))
        if r < 0.68 and inner:
            w = "w%d" % depth
            return "%s: 0 until [%s: %s + 1 %s %s > %d]" % (w, w, w, self.block(k, depth - 1), w, self.rng.randint(0, 3))
        if r < 0.74:
            return "t: switch/default %s [1 [%s] 2 3 [%s]] [%s]" % (self.expr(k, 0), self.expr(k), self.expr(k),
                                                                    self.const())
        if r < 0.8 and inner:
            return "t: catch/name [%s %s] 'here" % (self.block(k, depth - 1), self.expr(k))
        if r < 0.84:
            return "if %s [throw/name %s 'here]" % (self.cond(k), self.expr(k))
        if r < 0.87:
            # A block done in the body sets and reads the body's own words.
            return "do [t: t + n u: u * 2 + %s]" % self.expr(k, 0)
        if r < 0.9 and k > 0:
            # A deeper call ended by an error that a try in the body catches.
            return "try [t: t + (%s) 1 / 0] t: t + n" % self.call(self.rng.randrange(k), k)
        if r < 0.93:
            # Integer sums and products that leave the 32-bit range.
            return "t: t * %s + 2147483000 - n * 100000" % self.const()
        if r < 0.97:
            # Parens of several statements, one of them ending the body or a loop.
            exit = self.rng.choice(["return %s" % self.expr(k), "exit", "t: t + 1"])
            if inner and self.rng.random() < 0.5:
                return "loop %d [t: (u: u + 1 if %s [break] t + %s) * 2]" % (self.rng.randint(0, 3), self.cond(k),
                                                                          self.expr(k, 0))
            return "t: (u: u + %s if %s [%s] t) + (%s)" % (self.const(), self.cond(k), exit, self.expr(k))
        if r < 0.99 and inner:
            # A foreach over a block (which its body may grow) or a string,
            # its word shared by every depth or its depth's own, or a block
            # of words (the body reads the first).
            spec = self.rng.choice(["e", "ge%d" % depth, "e", "ge%d" % depth, "[e ge%d]" % depth, "[ge%d e xe]" % depth])
            word = spec.strip("[]").split()[0]
            series = self.rng.choice(["[%s %s %s]" % (self.const(), self.const(), self.const()), "fb", "next fb",
                                      "\"ab\""])
            stop = self.rng.choice(["break", "continue", "break/return %s" % self.expr(k, 0)])
            return "t: any [foreach %s %s [if %s [%s] if integer? %s [t: t + %s] if all [%s 12 > length? fb] [append fb t] %s] t]" % (
                spec, series, self.cond(k), stop, word, word, self.cond(k), self.block(k, depth - 1))
        return "t: %s" % self.expr(k)

    # An item of an any or all: a value, a test, none or false, a
    # statement that sets a word, a return or a break, an error, another
    # any or all.
    def pick_item(self, k, depth):
        r = self.rng.random()
        if r < 0.3:
            return self.cond(k)
        if r < 0.45:
            return self.expr(k)
        if r < 0.55:
            return self.rng.choice(["none", "false", "t > 1000", "()"])
        if r < 0.65:
            return "t: %s" % self.expr(k, 0)
        if r < 0.72:
            return "(u: u + 1 %s)" % self.cond(k)
        if r < 0.78:
            return "if %s [return %s]" % (self.cond(k), self.expr(k, 0))
        if r < 0.82:
            return "t / (%s - %s)" % (self.expr(k, 0), self.expr(k, 0))
        if r < 0.92 and depth > 0:
            return self.pick(k, depth - 1)
        return "if %s [%s]" % (self.cond(k), self.expr(k, 0))

    def pick(self, k, depth):
        items = " ".join(self.pick_item(k, depth) for _ in range(self.rng.randint(1, 4)))
        return "%s [%s]" % (self.rng.choice(["any", "all"]), items)

    # any and all as values, as conditions, with a break out of a loop,
    # and over a block changed between its runs.
    def picks(self, k, depth):
        r = self.rng.random()
        if r < 0.4:
            return "t: any [%s t]" % self.pick(k, depth)
        if r < 0.65:
            return "if %s [t: t + %s]" % (self.pick(k, depth), self.expr(k, 0))
        if r < 0.8:
            return "t: t + either %s [1] [2]" % self.pick(k, depth)
        if r < 0.9:
            return "loop %d [t: t + 1 %s [%s break]]" % (self.rng.randint(0, 4), self.rng.choice(["any", "all"]),
                                                       self.cond(k))
        return "t: t + either do ab [1] [2] poke second ab 2 either odd? t ['a] ['b]"

    def body(self, k):
        return "%s %s" % (self.block(k, 2), self.expr(k))

    def driver(self):
        lines = []
        for k in range(self.count):
            args = " ".join(self.const() for _ in range(self.arity[k]))
            lines.append("loop 4 [print mold/all try [catch [f%d %s]] print [a b o/x o/y]]" % (k, args))
        return lines


class CallCase:
    """One random program of calls (see the second family above)."""

    def __init__(self, rng, count):
        self.rng = rng
        self.count = count
        self.arity = [rng.choice([0, 1, 2, 3]) for _ in range(count)]
        self.lines = ["a: 1",
                      "z0: func [] [a + 1]",
                      "z1: func [p [integer!]] [p * 2]",
                      "z2: func [p q /local s] [s: p - q s * s]",
                      "z3: func [p q r] [p - q * r]",
                      "z4: func [p q r s /local u v] [u: p + q v: r + s u * v]",
                      "hr: func [a [integer!] b /mul m [integer!] /neg /off /local r] "
                      "[r: a + b if mul [r: r * m] if neg [r: negate r] if off [r: 0] r]",
                      "rec: func [n /local r] [r: either n > 0 [rec n - 1] [0] r + n]",
                      "fac: func [n] [either n < 2 [1] [n * fac n - 1]]",
                      "deep: func [n] [1 + deep n + 1]",
                      "sw: func [n] [sw: func [n] [n - 1] n + 1]",
                      "rc: func [n /local b] [b: copy [1 2] recycle n + length? b]",
                      "nest: func [n] [either n < 1 [0] [either n > 3 [any [if n > 5 [nest n - 2] n]] [1 + nest n - 1]]]",
                      "eo: func [n] [either n < 0 [0] [if n > -5 [1 + eo n + 1]]]",
                      "md: func [p q /local r] [if integer? p [if integer? q [r: p % q "
                      "return either r < 0 [r + q] [r]]] print [\"md\" p q] p - q]",
                      "pz: func [n] [either even? n [either zero? n [0] [n / 2]] [either negative? n [n + 1] [n - 1]]]",
                      "om: make op! :md", "oz: make op! :z2",
                      "gs: func [p] [a: a + p if p > 3 [a: a * 1.5] p]",
                      "ga: func [p /local q] [p: p + 1 q: a a: p either q = 2 [p // 0] [p * 2]]",
                      "gn: func [p] [a: none a: p + 1 either p < 0 [p * 1.5] [p]]"]
        params = ["n", "m", "k"]
        for k in range(count):
            args = " ".join(params[:self.arity[k]])
            self.lines.append("f%d: func [%s /local t] [t: 0 %s]" % (k, args, self.body(k)))
        # Each function six times, with a word set or a body changed
        # between two of the calls.
        for k in range(count):
            args = " ".join(str(self.rng.randint(0, 5)) for _ in range(self.arity[k]))
            self.lines.append("repeat j 6 [print mold/all try [catch [f%d %s]] print [a] if j = %d [%s]]" %
                              (k, args, self.rng.randint(2, 5), self.rng.choice(self.changes)))

    # Words set to other functions, bodies grown or changed in place.
    changes = ["z2: func [p q] [p + q]", "z3: func [p q] [p * q]", "z1: func [p] [p]",
               "hr: func [a b /neg] [a - b]", "hr: func [a b /off /mul m /neg] [a * b]", "rec: :fac",
               "z0: func [] [a: a + 1]", "z4: :z3", "append body-of :z1 [+ 1]", "poke body-of :z2 6 's",
               "poke body-of :z3 4 '+", "poke body-of :z1 3 3", "change body-of :fac [either n < 3]",
               "poke body-of :rec 9 '-", "recycle", "md: func [p q] [p * q]", "poke body-of :md 8 '+",
               "om: make op! func [p q] [p - q]", "oz: make op! func [p q] [print \"oz\" p * q]",
               "a: 2.5", "a: 1", "a: make object! [x: 1]"]

    def leaf(self, k, depth):
        r = self.rng.random()
        names = ["n", "m", "k"][:self.arity[k]] + ["t", "a"]
        if r < 0.4:
            return self.rng.choice(names)
        if r < 0.7 and depth > 0:
            return "(%s)" % self.call(k, depth - 1)
        return str(self.rng.randint(-2, 6))

    def call(self, k, depth=1):
        def arg():
            return self.leaf(k, depth)
        r = self.rng.random()
        if r < 0.1 and k > 0:
            j = self.rng.randrange(k)
            return "f%d %s" % (j, " ".join(arg() for _ in range(self.arity[j])))
        shape = self.rng.choice(["z0", "z1 #", "z2 # #", "z3 # # #", "z4 # # # #", "hr # #", "hr/mul # # #",
                                 "hr/neg/mul # # #", "hr/mul/neg # # #", "hr/off/neg # #", "rec %d", "fac %d",
                                 "sw #", "rc #", "z2 (recycle #) #", "nest %d", "md # #", "md # 0", "pz #",
                                 "# om #", "# om 0", "# oz #", "gs #", "ga #", "gn #"])
        if "%d" in shape:
            return shape % self.rng.randint(0, 6)
        while "#" in shape:
            shape = shape.replace("#", arg(), 1)
        return shape

    def cond(self, k):
        return "%s %s %d" % (self.leaf(k, 0), self.rng.choice(["<", ">", "=", "<>"]), self.rng.randint(0, 4))

    def statement(self, k):
        r = self.rng.random()
        if r < 0.35:
            return "t: %s" % self.call(k)
        if r < 0.5:
            return "loop %d [t: t + %s]" % (self.rng.randint(2, 6), self.call(k))
        if r < 0.55:
            return "repeat i %d [t: t + %s]" % (self.rng.randint(2, 5), self.call(k))
        if r < 0.75:
            return "if %s [%s]" % (self.cond(k), self.rng.choice(self.changes + ["t: deep 1", "t: hr \"x\" 1",
                                                                                 "t: eo 1"]))
        if r < 0.77:
            # Loops whose global word's cell is kept from round to round
            # while new global words move the global values.
            return ("repeat jj %d [if jj = %d [set to-word rejoin [\"gj\" t jj] jj] t: t + jj] "
                    "foreach fe [1 2 3] [if fe = %d [set to-word rejoin [\"gf\" t fe] fe recycle] t: t + fe]") % (
                self.rng.randint(1, 4), self.rng.randint(1, 3), self.rng.randint(1, 3))
        if r < 0.8:
            # Blocks laid out inline within each other, their conditions
            # tested up front, calls in each.
            return "t: either %s [either %s [%s] [(if %s [%s])]] [loop 2 [t: t + either %s [%s] [1]] t]" % (
                self.cond(k), self.cond(k), self.call(k), self.cond(k), self.call(k), self.cond(k), self.call(k))
        if r < 0.85:
            return "a: %s" % self.call(k)
        return "t: t + %s" % self.call(k)

    def body(self, k):
        return " ".join(self.statement(k) for _ in range(self.rng.randint(2, 5))) + " t"


class PathCase:
    """One random program of paths (see the third family above)."""

    setup = ["log: copy [] i: 2 k: 'a t: 0 n: 3",
             "pb: [1 2 3 4 5] pp: to paren! [1 2] pm: make map! [a 1 b 2] pd: 1-Jan-2026/10:00 pt: 1:02:03",
             "ps: \"abcde\" pn: #{0102} pr: 3x4 pu: 1.2.3 pr2: reduce [[1 2] 2-Feb-2026 5x6]",
             "pw: make object! [s: [1 2 3] on-deep-change*: func [o w t a n i p] [append log t]] ws: pw/s"]
    shown = "print mold/all reduce [pb pp pm pd pt ps pn pr pu pr2 ws log]"

    gets = ["pb/:n", "pb/1", "pb/7", "pb/0", "pb/-1", "pb/(n)", "pb/:i", "pp/2", "pm/a", "pm/:k", "pm/zz",
            "pd/day", "pd/month", "pd/hour", "pd/weekday", "pt/hour", "pt/2", "pt/second", "ps/:n", "pn/:n",
            "pr/y", "pr/1", "pu/1", "pu/:n", "pr2/1/:n", "pr2/2/month", "pr2/3/x", "pr2/:i/day", "ws/:n", "pd/foo",
            "ps/(n - 1)", "pm/(k)", "pn/(i)", "pb/(pb/1)", "ws/(n)"]
    sets = ["pb/:n: t", "pb/2: n", "pp/1: n", "pm/:k: n", "pm/new: t", "pd/day: n + 1", "pd/month: n",
            "pt/minute: n", "ps/1: #\"z\"", "pn/1: n", "pr/x: n", "pu/2: n", "pr2/2/day: n", "pr2/1/2: t",
            "pr2/3/x: n", "ws/1: n", "ws/:n: t", "pb/(n): 0", "ps/(n): #\"y\"", "pm/(k): t", "pn/(i): n",
            "pb/(n: n - 1): t", "ws/(i): n"]

    def __init__(self, rng, count):
        self.rng = rng
        self.lines = list(self.setup)
        for f in range(count):
            self.lines.append("f%d: func [n /local t] [t: 0 loop 2 [%s] t]" % (f, self.body()))
        for f in range(count):
            self.lines.append("repeat j 3 [print mold/all try [f%d %d] %s]" % (f, rng.randint(-1, 7), self.shown))
        self.lines.append("loop 3 [%s] %s" % (self.body(), self.shown))

    def statement(self):
        r = self.rng.random()
        if r < 0.5:
            return "t: %s" % self.rng.choice(self.gets)
        if r < 0.9:
            return self.rng.choice(self.sets)
        return "if t = %d [t: pb/9: 1]" % self.rng.randint(0, 3)

    def body(self):
        return " ".join(self.statement() for _ in range(self.rng.randint(2, 5)))


class MixedPathCase(PathCase):
    """One random program of paths routed and not (see the fourth family above)."""

    setup = PathCase.setup + ["pf: reduce [:add :multiply] po: make object! [a: 5 b: [9 8]] pv: pm",
                              "pq: make map! [b 3 zz 5 a 4]"]
    shown = "print mold/all reduce [pb pp pm pd pt ps pn pr pu pr2 ws log pv/b pq]"

    gets = PathCase.gets + ["pf/1 n 2", "pf/:i n t", "pb/:n + pd/day * 2", "add pb/1 pm/a", "pv/b", "pv/a",
                            "pv/b/1", "pd/day + pt/hour", "negate pu/1", "pr2/1/:n + pb/(n)", "pv/(k)", "pf/(i) n 2",
                            "pb/(n) * pm/(k)", "pq/a", "pq/b", "select pq \"s\"", "select pm n", "select pv k"]
    sets = PathCase.sets + ["pb/2: pd/day + n", "pm/b: pb/:n * 2", "pd/day: pb/1 + pm/a", "pv/a: n",
                            "pb/3: add pb/:n 1", "pr2/1/1: pv/a", "pv/(k): n", "pq/b: t",
                            "put pm k n", "put pq 'a t", "put pv k n + 1", "put pq \"s\" n", "put pm n t",
                            "t: put pq k select pm k", "put pq \"S\" t",
                            # an if or either as the value a put sets, read as its arguments are
                            "put pm k either t > n [t] [n + 1]", "put pq \"c\" if odd? n [n * 2]",
                            "put pv k unless n > 1 [pd/day]"]

    def statement(self):
        r = self.rng.random()
        if r < 0.15:
            return "pv: either pv = pm [po] [pm]"
        if r < 0.22:
            # Maps of the same keys in other orders, pairs removed and a map cleared.
            return self.rng.choice(["pv: pq", "remove/key pm 'a", "remove/key pq 'b", "clear pq", "pq/a: n"])
        return PathCase.statement(self)


class LoopCase:
    """One random program of loops laid out in a function's body (the sixth
    family): a while over a comparison, a count loop, a repeat and a
    foreach (of one word or of two), alone or one within another, whose
    body and condition blocks the body itself changes while they run
    (appends, inserts, pokes of a constant or an operator, a condition's
    bound), with break, continue, errors and recycles in some rounds; each
    function is called several times, so its rounds run from the body's
    form once the walker ran it."""

    def __init__(self, rng, count):
        self.rng = rng
        self.lines = ["log: copy []"]
        for k in range(count):
            shape = self.function(k)
            # Between the calls, a change the next call's form is compiled
            # from: a while's bound set anew (so a change while it runs
            # differs from it), the loop's body poked or grown.
            between = ["", "recycle", "if j = 3 [poke lb%d 8 3]" % k, "if j = 2 [append lb%d [t: t - 1]]" % k]
            if shape == "while":
                between += ["poke lc%d 3 4 + j" % k] * 3
            self.lines.append("repeat j 5 [print mold/all try [lf%d %d] %s]" % (
                k, rng.randint(0, 7), rng.choice(between)))
        self.lines.append("print mold/all log")

    # The function's body: `t: 0 i: 0 ser: copy [..] SHAPE [BODY] ...`,
    # its loop's body block held in lb<k> (a while's condition in lc<k>)
    # as the body holds them. The loop's body starts with the statements
    # that bound it, `i: i + 1 t: t + 2`: changes write past the first or
    # into the second only.
    def function(self, k):
        shape = self.rng.choice(["while", "loop", "repeat", "foreach", "while", "while", "foreach2"])
        body = "i: i + 1 t: t + 2 %s" % " ".join(self.change(k, shape) for _ in range(self.rng.randint(1, 3)))
        head = {"while": "while [i < n]", "loop": "loop n", "repeat": "repeat r n", "foreach": "foreach r ser",
                "foreach2": "foreach [r n] ser"}[shape]
        inner = self.rng.random() < 0.3
        if inner:
            body += " loop 2 [t: t + i]"
        self.lines.append("lf%d: func [n /local t i r ser] [t: 0 i: 0 ser: copy [1 2 3 4 5 6] %s [%s] "
                          "append log reduce [t i] t]" % (k, head, body))
        # The loop's blocks, found in the body: the head's words before them differ.
        at = {"while": 10, "loop": 10, "repeat": 11, "foreach": 11, "foreach2": 11}[shape]
        self.lines.append("lb%d: pick body-of :lf%d %d" % (k, k, at))
        if shape == "while":
            self.lines.append("lc%d: pick body-of :lf%d %d" % (k, k, at - 1))
        return shape

    def change(self, k, shape):
        when = "if i = %d" % self.rng.randint(1, 4)
        if shape == "while" and self.rng.random() < 0.3:
            # The condition's bound, from the body or from a call it makes.
            poke = "poke lc%d 3 %d" % (k, self.rng.randint(1, 6))
            return "%s [%s]" % (when, self.rng.choice([poke, "do does [%s]" % poke]))
        r = self.rng.random()
        if r < 0.2:
            return "%s [append lb%d [t: t * 2]]" % (when, k)
        if r < 0.3:
            return "%s [insert skip lb%d 8 [t: t + 5]]" % (when, k)
        if r < 0.45:
            return "%s [poke lb%d 8 %d]" % (when, k, self.rng.randint(0, 9))
        if r < 0.55:
            return "%s [poke lb%d 7 '-]" % (when, k)
        if r < 0.72:
            return "%s [break]" % when
        if r < 0.79:
            return "%s [continue]" % when
        if r < 0.86:
            return "%s [t: t / 0]" % when
        if r < 0.93:
            return "%s [recycle]" % when
        return "t: t + i"


class AssignCase:
    """A program of statements that set a word to a word and an operator
    over a whole constant or another word: globals, a function's arguments
    and locals, and an object's words set in its body, run in loops, while
    the operand words come to hold floats, strings, logic values, a
    function or no value, sums leave
    the 32-bit range, the operator's word holds another operator for a
    while, new global words move the global values, recycle moves series,
    and a trace callback watches some of the statements run. Some
    statements are the operator alone, its value dropped or the value of
    a function's body, and some run in the block of an if, unless,
    either or case; some chain more operators, over parens too."""

    ops = ["+", "-", "*", "+", "-", "+", "*", "and", "<"]

    def __init__(self, rng, count):
        self.rng = rng
        self.lines = ["a: 1 b: 2 c: 3", "n1: 0 tally: 0",
                      "tb: func [event code offset value ref frame] [[expr] tally: tally + 1 true]",
                      "old-plus: :+ old-less: :<"]
        for k in range(count):
            words = ["x", "y", "p", "q", "a"]
            self.lines.append("f%d: func [x y /local p q] [p: 0 q: 1 loop %d [%s] append reduce [p q x y] %s]" % (
                k, rng.randint(1, 9), self.block(words), self.rng.choice(["%s", "do does [%s]", "(%s)"]) % (
                    "f%d-end x y" % k)))
            self.lines.append("f%d-end: func [x y] [%s]" % (k, self.operation(["x", "y"])))
            self.lines.append("repeat j 6 [print mold/all try [f%d %s %s] print mold/all reduce [a b c n1] %s]" % (
                k, self.value(), self.value(), self.event()))
        self.lines.append("print mold/all try [o1: make object! [v: 1 w: 2 loop 3 [%s]] reduce [o1/v o1/w]]" %
                          self.block(["v", "w", "a"]))
        self.lines.append("repeat j 5 [print mold/all try [loop 3 [%s]] print mold/all reduce [a b c n1] %s]" % (
            self.block(["a", "b", "c", "n1"]), self.event()))
        self.lines.append("set '+ :old-plus set '< :old-less print tally")

    def value(self):
        return self.rng.choice(["1", "2", "-3", "7", "1", "4", "0.5", "2147483000", "\"s\"", "true", "false"])

    def statement(self, words):
        target = self.rng.choice(words)
        return "%s: %s" % (target, self.operation(words)) if self.rng.random() < 0.8 else self.operation(words)

    # A word and an operator over a whole constant or another word, at
    # times followed by more of them, some over a paren of such a chain.
    def operation(self, words, depth=1):
        text = self.rng.choice(words)
        for _ in range(1 + (self.rng.random() < 0.3) + (self.rng.random() < 0.2)):
            op = self.rng.choice(self.ops)
            right = self.rng.choice(words + [str(self.rng.randint(-2, 9)), str(self.rng.randint(-2, 9)), "1000000"])
            if depth > 0 and self.rng.random() < 0.15:
                right = "(%s)" % self.operation(words, depth - 1)
            text = "%s %s %s" % (text, op, right)
        return text

    # Statements, some of them in the block an if, unless or either takes.
    def block(self, words):
        parts = []
        for _ in range(self.rng.randint(2, 5)):
            r = self.rng.random()
            if r < 0.15:
                parts.append("if %s [%s]" % (self.condition(words), self.run(words)))
            elif r < 0.25:
                parts.append("either %s [%s] [%s]" % (self.condition(words), self.run(words), self.run(words)))
            elif r < 0.3:
                parts.append("unless %s [%s]" % (self.condition(words), self.run(words)))
            elif r < 0.35:
                parts.append("case [%s [%s] %s [%s]]" % (self.condition(words), self.run(words),
                                                         self.condition(words), self.run(words)))
            else:
                parts.append(self.statement(words))
        return " ".join(parts)

    def run(self, words):
        return " ".join(self.statement(words) for _ in range(self.rng.randint(1, 4)))

    def condition(self, words):
        return "%s %s %s" % (self.rng.choice(words), self.rng.choice(["<", ">", "<>"]),
                             self.rng.choice(words + ["0", "3", "100"]))

    # Something between runs that the statements' guards must see.
    def event(self):
        r = self.rng.random()
        if r < 0.15:
            return "if j = 2 [a: 0.25]"
        if r < 0.25:
            return "if j = 3 [b: \"t\"]"
        if r < 0.35:
            return "if j = 2 [set '+ :-] if j = 4 [set '+ :old-plus]"
        if r < 0.45:
            return "if j = 3 [set '< :>=] if j = 5 [set '< :old-less]"
        if r < 0.6:
            return "set to-word rejoin [\"fresh\" j a] j"
        if r < 0.7:
            return "recycle"
        if r < 0.8:
            return "do/trace [a: a + 1 b: b * 1] :tb"
        if r < 0.85:
            return "if j = 3 [unset 'c] if j = 4 [c: 1]"
        if r < 0.9:
            return "if j = 2 [a: true c: false] if j = 3 [c: does [1 / 0]] if j = 5 [a: 1 c: 3]"
        return "a: 1 b: 2"


class BodyCase:
    """Objects made again and again from one body block in a loop, the body
    bound anew to each: bodies of set-words over the loop's word, globals
    and the object's own fields, `self`, a field the body adds, a lit-word,
    a call of the object's method, a body failing half-way for some
    objects; between the makes the body is changed in place or grown, run
    as a plain block, its words set by the user, a collection run. Each
    object's fields, and the body's words' values, are printed."""

    def __init__(self, rng, count):
        self.rng = rng
        self.lines = ["pt: make object! [x: 0 y: 0 z: 0 w: 0 f: func [] [x + y]]", "g: 10 seen: copy []"]
        for k in range(count):
            self.lines.append("b%d: [%s]" % (k, self.body()))
            self.lines.append("repeat i %d [print mold/all try [o: make pt b%d reduce [o/x o/y o/z o/w]] %s]" % (
                rng.randint(4, 9), k, self.event(k)))
            self.lines.append("print mold/all try [reduce [get first b%d get third b%d length? b%d]]" % (k, k, k))
        self.lines.append("print mold/all seen")

    def body(self):
        out = []
        for _ in range(self.rng.randint(1, 5)):
            target = self.rng.choice(["x", "y", "z", "w"])
            r = self.rng.random()
            if r < 0.35:
                out.append("%s: i" % target)
            elif r < 0.5:
                out.append("%s: i and 7" % target)
            elif r < 0.6:
                out.append("%s: x + g" % target)
            elif r < 0.7:
                out.append("%s: self/x * 2" % target)
            elif r < 0.75:
                out.append("%s: 'x" % target)
            elif r < 0.8:
                out.append("%s: f" % target)
            elif r < 0.85:
                out.append("v: %s" % self.rng.choice(["i", "1"]))
            elif r < 0.9:
                out.append("if i = 3 [1 / 0]")
            else:
                out.append("append seen %s" % target)
        return " ".join(out)

    def event(self, k):
        r = self.rng.random()
        if r < 0.15:
            return "if i = 3 [b%d/2: 'g]" % k
        if r < 0.25:
            return "if i = 4 [append b%d [z: i * 3]]" % k
        if r < 0.35:
            return "if i = 3 [do b%d]" % k
        if r < 0.45:
            return "if i = 5 [recycle]"
        if r < 0.55:
            return "if i = 2 [set first b%d 99]" % k
        if r < 0.65:
            return "g: g + i"
        if r < 0.75:
            return "if i = 4 [pt: make pt [w: 1]]"
        return "append seen i"


class DivideCase:
    """Quotients and remainders: `/`, `%` and `//` over words and constants,
    in statements of their own, in chains and in the conditions of `either`
    and `unless`, in functions called in loops,
    whose operands are whole numbers of either sign (the range's ends and
    zero among them), floats, money, chars, pairs and times, and change type
    between the calls; each call's value or error is printed whole."""

    values = ["0", "1", "-1", "2", "-2", "3", "7", "-7", "12", "-12", "2147483647", "-2147483648", "2.5", "-0.5",
              "$3", "#\"a\"", "3x4", "1:00", "4"]

    def __init__(self, rng, count):
        self.rng = rng
        self.lines = ["x0: 6 y0: 4"]
        for k in range(count):
            self.lines.append("f%d: func [x y /local p q] [p: x q: y loop %d [%s] reduce [p q]]" % (
                k, rng.randint(1, 4), self.block()))
            calls = " ".join("print mold/all try [f%d %s %s]" % (k, self.value(), self.value())
                             for _ in range(rng.randint(2, 4)))
            self.lines.append("repeat j 5 [%s print mold/all try [f%d x0 y0] x0: %s y0: %s]" % (
                calls, k, self.value(), self.value()))
        self.lines.append("print mold/all try [collect [repeat i 12 [keep %s]]]" % self.operation(["i", "x0"]))

    def value(self):
        return self.rng.choice(self.values)

    def operation(self, words):
        text = self.rng.choice(words)
        for _ in range(self.rng.randint(1, 2)):
            op = self.rng.choice(["/", "%", "//", "/", "%", "+"])
            right = self.rng.choice(words + [str(self.rng.choice([-3, -2, -1, 0, 1, 2, 3, 4, 7]))])
            text = "%s %s %s" % (text, op, right)
        return text

    def block(self):
        out = []
        for _ in range(self.rng.randint(1, 4)):
            target = self.rng.choice(["p", "q"])
            r = self.rng.random()
            if r < 0.6:
                out.append("%s: %s" % (target, self.operation(["p", "q", "x", "y"])))
            elif r < 0.8:
                out.append("if error? try [%s: %s] [%s: 1]" % (target, self.operation(["p", "q"]), target))
            else:
                # The condition's operator may be an op made of a function (`//`), its comparison's
                # operand a word of any value.
                condition = "%s %s %s = %s" % (self.rng.choice(["p", "q"]), self.rng.choice(["%", "//"]),
                                               self.rng.choice(["2", "3", "y"]), self.rng.choice(["0", "1", "x"]))
                out.append("%s: %s %s [%s] [%s]" % (
                    target, self.rng.choice(["either", "either", "unless"]), condition,
                    self.operation(["p", "q"]), self.operation(["x", "y"])))
        return " ".join(out)


class CompareCase:
    """Comparisons whose left value the fast path of numbers does not take
    (chars, words, strings, blocks, none) or takes (integers, floats), over
    operands that run code: calls of actions and of a function of the
    program, parens that log what they ran, paths, a paren that breaks out
    of the loop around it or throws to the driver; in functions called in
    loops over values that change type between the calls. Each call's
    value or error, and the log, are printed whole."""

    values = ["#\"a\"", "#\"b\"", "'a", "'b", "\"ab\"", "\"b\"", "[a b]", "none", "1", "2", "2.5", "$1"]
    operands = ["first y", "pick y 1", "copy y", "(append log 1 y)", "(y)", "g y", "ys/1", "first reduce [y]",
                "(if x = y [break] y)", "(if y = 1 [throw 3] y)", "x"]
    ops = ["=", "<>", "<", ">", "==", "<=", ">="]

    def __init__(self, rng, count):
        self.rng = rng
        self.lines = ["log: copy [] g: func [v] [append log 2 v] ys: [a]"]
        for k in range(count):
            self.lines.append("f%d: func [x y /local r] [r: copy [] loop %d [%s] r]" % (
                k, rng.randint(1, 3), self.block()))
            calls = " ".join("print mold/all try [catch [f%d %s %s]] print mold log clear log" % (
                k, self.value(), self.value()) for _ in range(rng.randint(2, 4)))
            self.lines.append("repeat j 4 [%s ys: reduce [%s]]" % (calls, self.value()))

    def value(self):
        return self.rng.choice(self.values)

    def block(self):
        out = []
        for _ in range(self.rng.randint(1, 3)):
            left = self.rng.choice(["x", "y", "(x)", "first reduce [x]"])
            comparison = "%s %s %s" % (left, self.rng.choice(self.ops), self.rng.choice(self.operands))
            if self.rng.random() < 0.3:
                out.append("if %s [append r 'yes]" % comparison)
            else:
                out.append("append r %s" % comparison)
        return " ".join(out)


class MethodCase:
    """Methods called through paths over a block of objects: objects made
    from one prototype (each holding a function of its own), of other
    layouts, one whose method is set to a function of another arity or
    refinements, to a native or to no function, methods with arguments and
    refinements named in the path, methods whose body fails or changes the
    object, calls in loops and in functions called in loops, the path block
    changed, recycles between the rounds."""

    def __init__(self, rng, count):
        self.rng = rng
        self.lines = [
            "proto: make object! [n: 0 step: 1 bump: func [] [n: n + step] add: func [v /twice] "
            "[n: n + either twice [v * 2] [v]] get: func [] [n]]",
            "cs: copy [] repeat i %d [append cs make proto [step: i]]" % rng.randint(2, 6),
            "append cs make object! [get: func [] [n] n: 100 step: 0 add: func [v /twice] [n: n - v] "
            "bump: func [] [n: n + 1]]",
            "append cs make proto [extra: 1]"]
        for k in range(count):
            self.lines.append("f%d: func [cs /local s] [s: 0 foreach c cs [%s] s]" % (k, self.block()))
        for j in range(rng.randint(4, 7)):
            calls = " ".join("print mold/all try [f%d cs]" % k for k in range(count))
            self.lines.append("%s %s" % (calls, self.event()))
        self.lines.append("print mold/all try [s: 0 foreach c cs [%s] s]" % self.block())
        self.lines.append("print mold/all collect [foreach c cs [keep c/n]]")

    def block(self):
        out = []
        for _ in range(self.rng.randint(1, 3)):
            r = self.rng.random()
            if r < 0.3:
                out.append("c/bump")
            elif r < 0.5:
                out.append("c/add %d" % self.rng.randint(-2, 5))
            elif r < 0.6:
                out.append("c/add/twice %d" % self.rng.randint(-2, 5))
            elif r < 0.8:
                out.append("s: s + c/get")
            else:
                out.append("s: c/get * 2 + s")
        return " ".join(out)

    def event(self):
        r = self.rng.random()
        if r < 0.15:
            return "cs/2/bump: func [] [1 / 0]"
        if r < 0.25:
            return "cs/1/add: func [v w] [n: v + w]"
        if r < 0.35:
            return "cs/1/get: none"
        if r < 0.45:
            return "cs/2/get: :first"
        if r < 0.55:
            return "recycle"
        if r < 0.65:
            return "cs/1/bump: func [] [n: n - 1 cs/1/bump: func [] [n: n * 2]]"
        if r < 0.75:
            return "append cs make last cs [n: 7]"
        if r < 0.85:
            return "reverse cs"
        return "cs/1/get: func [/local x] [x: n x]"


class NestCase:
    """Deep recursion (see the tenth family above)."""

    functions = [
        "down: func [n] [either n > 0 [1 + down n - 1] [0]]",
        "fail: func [n] [either n > 0 [1 + fail n - 1] [1 / 0]]",
        "ret: func [n /local a] [if n < 1 [return 7] a: ret n - 1 a + 1]",
        "ex: func [n /local a] [a: n if n < 1 [exit] ex n - 1 a]",
        "thr: func [n] [if n < 1 [throw n + 5] thr n - 1]",
        "brk: func [n] [if n < 1 [break/return n - 3] brk n - 1]",
        "via: func [n] [either n > 0 [do [1 + via n - 1]] [0]]",
        "mix: func [n] [either n > 0 [1 + either odd? n [mix n - 1] [do [mix n - 1]]] [0]]",
        "bad: func [n] [either n > 0 [(bad n - 1) + 1] [no-such-word]]",
        "half: func [n /local t] [t: 0 while [t < 2] [t: t + 1 if n > 0 [t: t + half n - 1]] t]",
        "catcher: func [n] [either n > 0 [1 + catcher n - 1] [any [attempt [fail 3] 0]]]",
        "tr: func [n] [either n > 0 [1 + tr n - 1] [mold/all try [1 / 0]]]",
        "ping: func [n] [either n > 0 [1 + pong n - 1] [0]]",
        "pong: func [n /local r] [r: ping n r]"]
    # The functions whose runs grow with their depth alone (half's doubles).
    deep = ["down", "fail", "ret", "ex", "thr", "brk", "via", "mix", "bad", "catcher", "tr", "ping"]
    depths = [0, 1, 3, 126, 127, 128, 129, 130, 255, 256, 257, 300, 520, 100000]
    changes = ["recycle", "poke body-of :down 4 [2 + down n - 1]", "down: func [n] [either n > 0 [down n - 1] [n]]",
               "append body-of :ret [+ 0]", "ping: func [n] [either n > 1 [2 + pong n - 2] [n]]",
               "poke body-of :fail 5 [1 / 1]"]

    def __init__(self, rng, count):
        self.lines = list(self.functions)
        for _ in range(count * 3):
            f = rng.choice(self.deep + ["half"])
            d = rng.randint(0, 6) if f == "half" else rng.choice(self.depths)
            self.lines.append("repeat j %d [print [\"%s\" %d mold/all try [catch [loop 1 [%s %d]]]] if j = 2 [%s]]" % (
                rng.randint(2, 4), f, d, f, d, rng.choice(self.changes)))
        self.lines.append("%s %d" % (rng.choice(["fail", "bad", "mix"]), rng.choice([3, 130, 300])))


class ControlNestCase:
    """Inline natives nested within each other (the eleventh family)."""

    def __init__(self, rng, count):
        self.rng = rng
        # A condition may call a function that gives no value, or one that
        # comes to take an argument after the function ran from its form:
        # the condition then takes the value after it, and the rest of the
        # block runs out of step with the form.
        self.lines = ["uc: func [] [exit]", "cf: func [] [odd? x0]", "x0: 1"]
        for k in range(count):
            self.lines.append("cn%d: func [x /local t k e s1 s2 s3 w1 w2 w3] [t: w1: w2: w3: 0 reduce [%s t]]" % (
                k, self.expr(3)))
            self.lines.append("loop 3 [foreach v [-2 0 1 3 7] [print mold/all try [cn%d v]]]" % k)
            self.lines.append("cf: func [y] [y] foreach v [-2 1 7] [print mold/all try [cn%d v]] "
                              "cf: func [] [odd? x0]" % k)

    def condition(self):
        return self.rng.choice(["x > 0", "x < 2", "x = 1", "odd? x", "true", "false", "none", "x", "cf", "cf",
                                "uc"])

    # A block of one or two expressions, each at times after a set of t.
    def block(self, depth):
        items = []
        for _ in range(self.rng.randint(1, 2)):
            if self.rng.random() < 0.3:
                items.append("t: t + %d" % self.rng.randint(1, 9))
            items.append(self.expr(depth - 1))
        return "[%s]" % " ".join(items)

    def expr(self, depth):
        rng = self.rng
        if depth <= 0 or rng.random() < 0.2:
            return rng.choice(["x", "t", "none", "false", "1", "-1", "x + 1", "x > 1", "t: t + x"])
        shape = rng.choice(["any", "all", "case", "case/all", "either", "if", "unless", "switch", "loop",
                            "repeat", "while", "do", "paren", "foreach", "forall", "remove-each", "catch",
                            "return"])
        b = lambda: self.block(depth)
        if shape in ("any", "all"):
            return "%s [%s]" % (shape, " ".join(self.expr(depth - 1) for _ in range(rng.randint(1, 3))))
        if shape in ("case", "case/all"):
            pairs = " ".join("%s %s" % (self.condition(), b()) for _ in range(rng.randint(1, 3)))
            if rng.random() < 0.4:
                pairs += " true " + b()
            return "%s [%s]" % (shape, pairs)
        if shape == "either":
            return "either %s %s %s" % (self.condition(), b(), b())
        if shape in ("if", "unless"):
            return "%s %s %s" % (shape, self.condition(), b())
        if shape == "switch":
            cases = " ".join("%d %s" % (n, b()) for n in rng.sample([-2, 0, 1, 3, 7], 2))
            return "switch/default x [%s] %s" % (cases, b()) if rng.random() < 0.3 else "switch x [%s]" % cases
        if shape in ("loop", "repeat"):
            # Some rounds end early: a break (with a value at times) or a continue.
            inner = b()
            if rng.random() < 0.4:
                inner = inner[:-1] + " " + rng.choice(["if x > 2 [break]", "if odd? x [break/return t]",
                                                       "if x < 1 [continue]", "if t > 3 [continue]"]) + "]"
            head = "loop %d" if shape == "loop" else "repeat k %d"
            return "%s %s" % (head % rng.randint(0, 2), inner)
        if shape == "catch":
            # A throw from a block within, when its condition holds.
            return "catch [%s if %s [throw t + 100] %s]" % (self.expr(depth - 1), self.condition(),
                                                              self.expr(depth - 1))
        if shape == "return":
            # The function ends here with a value, when the condition holds.
            return "if %s [return reduce [%s t]]" % (self.condition(), self.expr(depth - 1))
        if shape == "while":
            # A counter of its own per depth, which nothing else sets; the
            # loop ends by its comparison, by a break, or by a word alone
            # the body sets to false.
            d, bound, inner = depth, rng.randint(0, 3), self.expr(depth - 1)
            form = rng.random()
            if form < 0.4:
                return "while [w%d < %d] [w%d: w%d + 1 %s]" % (d, bound, d, d, inner)
            if form < 0.7:
                return "while [true] [w%d: w%d + 1 if w%d > %d [break] %s]" % (d, d, d, bound, inner)
            return "(g%d: 1 while [g%d] [w%d: w%d + 1 if w%d > %d [g%d: false] %s])" % (d, d, d, d, d, bound, d,
                                                                                       inner)
        if shape == "do":
            return "do " + b()
        if shape == "foreach":
            return "foreach e %s %s" % (rng.choice(["[1 none 3]", "[]", "\"ab\"", "[x]"]), b())
        if shape == "forall":
            # A series word of its own per depth, as the while's counter.
            return "(s%d: copy [1 2 3] forall s%d %s)" % (depth, depth, b())
        if shape == "remove-each":
            # One word or two, over a block or a text; at times over a word's series that the body
            # reads, so that each removal is made at once.
            words = rng.choice(["e", "e", "[e f]"])
            if rng.random() < 0.3:
                return "(r%d: copy [1 2 3 4] remove-each %s r%d [t: t + length? r%d %s])" % (
                    depth, words, depth, depth, self.expr(depth - 1))
            series = rng.choice(["copy [1 2 3 4]", "copy [1 2 3 4]", "copy \"abcd\"", "copy [1 none 3]"])
            return "remove-each %s %s %s" % (words, series, b())
        return "(%s)" % b()[1:-1]


def run(qor, lines, engine):
    os.environ["QOR_ENGINE"] = engine
    try:
        return qor_script.run(qor, lines)
    finally:
        del os.environ["QOR_ENGINE"]


def differ(qor, case, label, engines=("walker", "compiled")):
    """Runs the case on the engines (the first is the reference); prints
    where one differs, if one does."""
    walker = run(qor, case.lines, engines[0])
    for engine in engines[1:]:
        other = run(qor, case.lines, engine)
        if walker == other:
            continue
        print("%s: the engines differ (%s, %s)" % (label, engines[0], engine))
        print("\n".join(case.lines))
        for w, c in zip(walker + ["<end>"] * len(other), other + ["<end>"] * len(walker)):
            if w != c:
                print("  %s: %s\n  %s: %s" % (engines[0], w, engine, c))
                break
        return True
    return False


def main(argv):
    mine = qor_script.take_part(argv)
    qor, count, rng = qor_script.arguments(argv, 150, 47)
    failures = 0
    for case_number in range(count):
        case = Case(rng, rng.randint(1, 4))
        if not mine(case_number):
            continue
        failures += differ(qor, case, "case %d" % case_number)
        if failures >= 3:
            break
    # The other families, each drawn from a generator of its own (so the
    # cases above stay the ones the seed always gave) and numbered after the
    # family before it: calls; paths; paths routed and not; statements that
    # set a word to an operator's value.
    families = (("call case", CallCase, 4),
                ("path case", PathCase, 3),
                ("mixed path case", MixedPathCase, 3),
                ("assign case", AssignCase, 3),
                ("loop case", LoopCase, 3),
                ("divide case", DivideCase, 3),
                ("method case", MethodCase, 3),
                ("body case", BodyCase, 3),
                ("nest case", NestCase, 3),
                ("control nest case", ControlNestCase, 3),
                ("compare case", CompareCase, 3))
    first = count
    for label, make, most in families:
        family_rng = qor_script.random.Random(rng.random())
        family_count = max(1, count // 3)
        for k in range(family_count):
            case = make(family_rng, family_rng.randint(1, most))
            if failures >= 3 or not mine(first + k):
                continue
            failures += differ(qor, case, "%s %d" % (label, k))
        first += family_count
    total = sum(1 for c in range(first) if mine(c))
    print("%d passed, %d failed" % (total - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
