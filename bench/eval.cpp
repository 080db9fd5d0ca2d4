// Interpreter speed: recursive fib 30, a 10-million-step counting loop,
// loops of 3 million calls of a one- and a three-argument function, 3
// million updates of an object's field and a foreach over a million
// values; then programs of ordinary code, one or two for each kind of
// code users write (a program's setup runs before its clock starts).
// Prints one line per program with its time in seconds (bench/eval.sh
// compares them with Lua and Python). A program's name as the argument
// runs that one alone.
#include <chrono>
#include <cstdio>
#include <string_view>

#include "bench/evaluator.h"
#include "runtime/memory/cycle_stack.h"
#include "runtime/datatypes/register_all.h"
#include "runtime/datatypes/actions.h"
#include "runtime/memory/data_stack.h"
#include "runtime/eval/interpreter.h"
#include "runtime/memory/memory_record.h"
#include "runtime/words/ownership.h"
#include "runtime/words/context.h"
#include "runtime/words/symbol.h"
#include "tests/support/eval_environment.h"

using namespace qor;

namespace {

struct Program {
    const char* name;
    const char* code;
    int32_t expected;
    const char* setup = nullptr;  // run before the clock starts
};

const Program programs[] = {
    {"fib30", "fib: func [n] [either n < 2 [n] [(fib n - 1) + fib n - 2]] fib 30", 832040},
    {"count10M", "n: 0 i: 0 while [i < 10000000] [n: n + 1 i: i + 1] n", 10000000},
    {"call3M", "f: func [x] [x + 1] n: 0 loop 3000000 [n: f n] n", 3000000},
    {"call3args", "g: func [a b c] [a + b + c] n: 0 loop 3000000 [n: g n 1 0] n", 3000000},
    {"field3M", "o: make object! [x: 0] loop 3000000 [o/x: o/x + 1] o/x", 3000000},
    {"foreach1M", "b: make block! 1000000 loop 1000000 [append b 1] s: 0 foreach v b [s: s + v] s", 1000000},
    // Ordinary code, written as a user would: returns and locals, method
    // calls and fields over a block of objects, case and switch dispatch,
    // loops with an if inside, library functions and a user's op,
    // recursion over nested blocks, map lookups.
    {"fibret", R"(
        fib: func [n /local a b] [if n < 2 [return n] a: fib n - 1 b: fib n - 2 a + b]
        fib 29)", 514229},
    {"locals", R"(
        grade: func [score /local base bonus] [
            if score < 0 [return 0]
            base: score * 2
            bonus: 0
            if score > 50 [bonus: 10]
            if score > 90 [return base + bonus + 5]
            base + bonus
        ]
        s: 0 k: 0
        repeat i 1000000 [
            k: k + 7
            if k > 120 [k: k - 130]
            s: s + grade k
        ]
        s)", 118230511},
    {"methods", R"(
        counter: make object! [n: 0 step: 1 bump: func [] [n: n + step]]
        cs: copy []
        repeat i 1000 [append cs make counter [step: i]]
        loop 1000 [foreach c cs [c/bump]]
        s: 0
        foreach c cs [s: s + c/n]
        s)", 500500000},
    {"fields", R"(
        ps: copy []
        repeat i 1000 [append ps make object! [x: i y: 2 * i]]
        s: 0
        loop 1000 [foreach p ps [s: s + p/x - p/y p/x: p/x + 1]]
        s)", -1000000},
    {"case", R"(
        ops: [inc dec double inc reset inc dec inc]
        acc: 0 n: 0
        loop 200000 [
            foreach op ops [
                case [
                    op = 'inc [acc: acc + 1]
                    op = 'dec [acc: acc - 1]
                    op = 'double [acc: acc * 2]
                    true [n: n + acc acc: 0]
                ]
            ]
        ]
        n)", 599998},
    {"switch", R"(
        ops: [inc dec double inc reset inc dec inc]
        acc: 0 n: 0
        loop 200000 [
            foreach op ops [
                switch op [
                    inc [acc: acc + 1]
                    dec [acc: acc - 1]
                    double [acc: acc * 2]
                    reset [n: n + acc acc: 0]
                ]
            ]
        ]
        n)", 599998},
    {"repeatif", R"(
        n: 0
        repeat i 3000000 [
            if even? i [n: n + 1]
            if i > 2999990 [n: n + i]
        ]
        n)", 31499955},
    {"untilif", R"(
        steps: 0
        repeat start 10000 [
            n: start
            until [
                either even? n [n: n / 2] [n: 3 * n + 1]
                steps: steps + 1
                n = 1
            ]
        ]
        steps)", 849669},
    {"modloop", R"(
        s: 0
        repeat i 1000000 [s: s + (i // 7) + mod i 5]
        s)", 4999998},
    {"userop", R"(
        mix: make op! func [a b] [a * 3 + b]
        h: 0
        repeat i 1000000 [h: h mix i and 65535]
        h)", 39584},
    {"treesum", R"(
        make-tree: func [depth /local b] [
            b: copy []
            either depth = 0 [append b [1 2 3 4]] [loop 4 [append/only b make-tree depth - 1]]
            b
        ]
        sum-tree: func [b /local s] [
            s: 0
            foreach x b [s: s + either block? x [sum-tree x] [x]]
            s
        ]
        tree: make-tree 6
        t: 0
        loop 50 [t: t + sum-tree tree]
        t)", 2048000},
    {"treedepth", R"(
        make-tree: func [depth /local b] [
            b: copy []
            either depth = 0 [append b [1 2 3 4]] [loop 4 [append/only b make-tree depth - 1]]
            b
        ]
        depth: func [b /local d] [
            d: 0
            foreach x b [if block? x [d: max d depth x]]
            d + 1
        ]
        tree: make-tree 6
        t: 0
        loop 100 [t: t + depth tree]
        t)", 700},
    {"mapselect", R"(
        m: make map! []
        repeat i 1000 [put m i i * 3]
        s: 0
        loop 1000 [repeat i 1000 [s: s + select m i]]
        s)", 1501500000},
    {"mappath", R"(
        m: make map! []
        repeat i 1000 [put m i i * 3]
        s: 0
        loop 1000 [repeat i 1000 [s: s + m/:i]]
        s)", 1501500000},
    // A map of a million keys, integers and strings: filled by put, then
    // read by select; objects made from a prototype with four fields.
    {"mapput1M", R"(
        m: make map! []
        repeat i 1000000 [put m i i]
        length? m)", 1000000},
    {"mapget1M", R"(
        s: 0
        repeat i 1000000 [s: s + select m i]
        s)", 3500000, "m: make map! [] repeat i 1000000 [put m i i and 7]"},
    {"mapputstr", R"(
        m: make map! []
        foreach k keys [put m k 1]
        length? m)", 1000000, "keys: make block! 1000000 repeat i 1000000 [append keys rejoin [\"k\" i]]"},
    {"mapgetstr", R"(
        s: 0
        foreach k keys [s: s + select m k]
        s)", 1000000,
     "keys: make block! 1000000 repeat i 1000000 [append keys rejoin [\"k\" i]] m: make map! [] foreach k keys [put m k 1]"},
    {"objects", R"(
        s: 0
        repeat i 1000000 [p: make point [x: i y: i z: i w: i and 7] s: s + p/w]
        s)", 3500000, "point: make object! [x: y: z: w: 0]"},
    // Calls with refinements: pairs appended as blocks, a part of them
    // copied whenever a thousand are there.
    {"refine", R"(
        s: 0 b: make block! 1000
        repeat i 1000000 [
            append/only b reduce [i i]
            if 1000 = length? b [s: s + length? copy/part b 10 clear b]
        ]
        s)", 10000},
    // Readings clamped between bounds by max and min, then counted by
    // their sign and zero tests.
    {"clamp", R"(
        lo: -50 hi: 50 neg: 0 zeros: 0 s: 0 k: 0
        repeat i 1000000 [
            k: k + 37
            if k > 200 [k: k - 400]
            v: max lo min hi k
            if negative? v [neg: neg + 1]
            if zero? v [zeros: zeros + 1]
            s: s + sign? v
        ]
        neg + zeros + s)", 502500},
    // A user's function with refinements and a local, called plain and
    // through paths that name one refinement or two.
    {"userrefine", R"(
        clamp: func [x /low lo /high hi /local r] [
            r: x
            if low [r: max r lo]
            if high [r: min r hi]
            r
        ]
        s: 0
        repeat i 1000000 [k: i and 1023 s: s + (clamp k) + (clamp/low k 10) + (clamp/high/low k 500 3)]
        s)", 1400433938},
    // A function whose three arguments are typed, each call's checked,
    // clamping a million values.
    {"typedargs", R"(
        clip: func [x [integer!] lo [integer!] hi [integer!]] [either x < lo [lo] [either x > hi [hi] [x]]]
        s: 0
        repeat i 1000000 [s: s + clip i and 1023 100 900]
        s)", 508862326},
    // A text of 900,000 characters built by appending, its spaces and
    // vowels counted by foreach over its characters.
    {"charcount", R"(
        t: make string! 1000000
        loop 100000 [append t "the cat. "]
        n: 0 w: 0
        foreach c t [if c = #" " [w: w + 1] if find "aeiou" c [n: n + 1]]
        n + w)", 400000},
    // A table of records (blocks of three integers) whose third field each
    // pass sets from the other two through paths, and a grid of 100 rows of
    // 100 products summed through two-step paths of get-words.
    {"rows", R"(
        rows: make block! 1000
        repeat i 1000 [append/only rows reduce [i i * 2 0]]
        s: 0
        loop 300 [foreach row rows [row/3: row/1 + row/2 s: s + row/3]]
        s)", 450450000},
    {"grid", R"(
        grid: make block! 100
        repeat y 100 [r: make block! 100 repeat x 100 [append r x * y] append/only grid r]
        s: 0
        loop 30 [repeat y 100 [repeat x 100 [s: s + grid/:y/:x]]]
        s)", 765075000},
    // Prices read from a block by index, summed into a map's two totals
    // through set-paths, and a code letter read from a string by index.
    {"tally", R"(
        prices: [3 5 7 11 13 17 19 23 29 31]
        tally: make map! [cheap 0 dear 0]
        code: "ABCDEFGHIJ"
        n: 0
        loop 100000 [
            repeat i 10 [
                p: prices/:i
                either p < 15 [tally/cheap: tally/cheap + p] [tally/dear: tally/dear + p]
                if code/:i = #"C" [n: n + 1]
            ]
        ]
        tally/cheap + tally/dear + n)", 15900000},
    {"names", R"(
        names: copy []
        total: 0
        longest: 0
        repeat i 300000 [
            name: append copy "item" i
            append names name
            total: total + length? name
            if (length? name) > longest [longest: length? name]
        ]
        total + longest + length? names)", 3188905},
};

}  // namespace

int main(int argc, char** argv) {
    bench::boot_evaluator();
    for (const Program& p : programs) {
        if (argc > 1 && std::string_view(argv[1]) != p.name) continue;  // one program by name
        stack::data.base = stack::data.top = stack::data.bottom;
        if (p.setup) {
            const Cell setup = test::load(p.setup);
            stack::push(setup);
            interpreter::eval_block(setup, false);
            stack::data.base = stack::data.top = stack::data.bottom;
        }
        const Cell code = test::load(p.code);
        stack::push(code);
        const auto start = std::chrono::steady_clock::now();
        interpreter::eval_block(code, false);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const Cell result = stack::data.top[-1];
        if (type_of(result) != TypeId::integer || get_int(result) != p.expected) {
            std::printf("%s wrong result\n", p.name);
            return 1;
        }
        std::printf("%s %.4f\n", p.name, seconds);
    }
    return 0;
}
