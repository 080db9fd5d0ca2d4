#!/usr/bin/env python3
"""Series changed by their own change handler, against the same steps in order.

Each case makes an object whose `on-deep-change*` changes the very series it
is told about (a block, a string, a binary or a vector, filled at random),
on the first or the second event it hears, then runs a random action on the
series at a random position. The handler notes the action word of the event
on which it made its change: a present-tense word (`append`, `take` ...) is
told before the action changes the series, a past-tense one (`appended`,
`inserted` ...) after it.

The rule is that the handler's change applies in full when it runs, so the
outcome must equal the same steps done in that order on a plain copy that no
handler watches: the handler's change, then the action (or the action, then
the change; or the action alone when no event reached the handler). Both runs
print the action's answer (an error as its id) and the whole series, and both
lines must agree. Under the sanitizer and collect-at-every-allocation build
this also shows that no action reads memory a handler freed or moved.

Usage: change_handlers.py QOR_BINARY [COUNT] [SEED] [--part K/N]
"""
import random
import sys

import qor_script

# Action words told before a change (the others are told after it).
BEFORE_WORDS = "[change clear append move poke put random reverse sort swap take trim]"

# Per kind: the series made at random, the handler's changes and the
# actions, with S standing for the series at the chosen position and T for
# its tail as it was before the handler ran (an argument is evaluated before
# the action, so before the handler it sets off).
KINDS = {
    "block": {
        "hits": ["append v 7", "insert v [q q]", "clear v", "remove/part v 2", "take/last v",
                 "clear skip v 2", "reverse v", "append/dup v none 2", "poke v 1 'w", "change v [a b c d]"],
        "actions": ["append S [7 8]", "append/dup S 0 3", "insert S [a b]", "insert/part S [a b c] 2",
                    "change S [x y]", "change/part S 'z 3", "change/dup S 5 2", "remove/part S 2", "clear S",
                    "take S", "take/last/part S 3", "take/part S 2", "poke S 2 'p", "reverse S",
                    "reverse/part S 3", "sort S", "sort/part S 3", "trim S", "put S 3 'k", "move S T",
                    "move/part S T 2", "swap S copy [x y]"],
    },
    "string": {
        "hits": ['append v "XY"', "clear v", "remove/part v 3", 'insert v "^(3B1)"', "take/last v",
                 "clear skip v 1", 'append v "^(1F600)"', "reverse v", 'change v "Q"'],
        "actions": ['append S "xy"', "append S 42", 'insert S "ab"', 'insert/dup S "-" 3', 'change S "Q"',
                    "change S 123", 'change/part S "xy" 1', "change S #\"c\"", "remove/part S 2", "clear S",
                    "take S", "take/last/part S 2", 'poke S 1 #"z"', "reverse S", "sort S", "trim S",
                    "trim/all S", 'swap S copy "mn"', "move S T"],
    },
    "binary": {
        "hits": ["append v #{FFFF}", "clear v", "remove/part v 2", "insert v #{00}", "take/last v",
                 "reverse v"],
        "actions": ["append S #{AABB}", "insert S #{CC}", "change S #{DDEE}", "change/part S #{01} 2",
                    "remove S", "clear S", "take/part S 2", "take/last S", "poke S 1 255", "reverse S",
                    "sort S", "trim S"],
    },
    "vector": {
        "hits": ["append v 9", "clear v", "remove/part v 2", "insert v [7 7]", "take/last v"],
        "actions": ["append S 4", "insert S [5 6]", "change S [8 8 8]", "remove S", "clear S", "take/part S 2",
                    "poke S 1 3", "reverse S", "sort S"],
    },
}


def random_series(rng, kind):
    n = rng.randint(0, 8)
    if kind == "block":
        return "[" + " ".join(rng.choice(["0", "1", "2", "3", "4", "none", "a", "b"]) for _ in range(n)) + "]"
    if kind == "string":
        return 'copy "' + "".join(rng.choice("abcde ") for _ in range(n)) + '"'
    if kind == "binary":
        return "copy #{" + "".join(f"{rng.randrange(256):02X}" for _ in range(n)) + "}"
    return "make vector! [" + " ".join(str(rng.randrange(10)) for _ in range(n)) + "]"


def case_lines(rng):
    """The script lines of one case: the watched run, then the plain one."""
    kind = rng.choice(list(KINDS))
    table = KINDS[kind]
    series, hit, action = random_series(rng, kind), rng.choice(table["hits"]), rng.choice(table["actions"])
    at, k = rng.choice(["", "skip ", "skip ", "tail "]), rng.randint(1, 2)
    position = {"": "v", "skip ": f"skip v {rng.randint(1, 5)}", "tail ": "tail v"}[at]
    run = action.replace("S", "p").replace("T", "q")
    watched = (f"n: 0 phase: none o: make object! [v: {series} on-deep-change*: func "
               f"[owner word target action new index part] [n: n + 1 if n = {k} [phase: action attempt [{hit}]]]] "
               f"p: do bind [{position}] o q: tail p r: try [{run}] show :r o/v")
    plain = (f"v: {series} p: {position} q: tail p before?: find {BEFORE_WORDS} phase "
             f"if all [phase before?] [attempt [{hit}]] r: try [{run}] "
             f"if all [phase not before?] [attempt [{hit}]] show :r v")
    return [watched, plain]


def main():
    ours = qor_script.take_part(sys.argv)
    qor, count, rng = qor_script.arguments(sys.argv, 1000, 5353)
    lines = ["show: func [r s] [print mold/all either error? :r [r/id] [:r] print mold/all head s]"]
    cases = []
    for c in range(count):
        pair = case_lines(rng)
        if ours(c):
            lines += pair
            cases.append(pair)
    got = qor_script.run(qor, lines)
    failures = 0
    for i, (watched, plain) in enumerate(cases):
        seen = got[4 * i:4 * i + 2]
        want = got[4 * i + 2:4 * i + 4]
        if len(seen) < 2 or len(want) < 2 or seen != want:
            failures += 1
            if failures <= 10:
                print(f"{watched}\n  watched: {seen}\n  in order: {want}")
    if len(got) != 4 * len(cases):
        print(f"expected {4 * len(cases)} lines of output, got {len(got)}; the last: {got[-3:]}")
        failures += 1
    print(f"{len(cases) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
