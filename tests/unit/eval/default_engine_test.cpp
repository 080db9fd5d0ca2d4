// The engine the interpreter starts with when the environment names none:
// blocks that run again run from their compiled forms.
#include "runtime/eval/compiled.h"
#include "runtime/eval/interpreter.h"
#include "runtime/platform/env_vars.h"
#include "tests/unit/eval/transcript_harness.h"

namespace qor::test {
namespace {

class DefaultEngineTest : public EvalTest {
protected:
    void SetUp() override {
        EvalTest::SetUp();
        define_environment();
    }
};

TEST_F(DefaultEngineTest, BlocksThatRunAgainRunFromTheirCompiledForms) {
    if (platform::get_env("QOR_ENGINE")) GTEST_SKIP() << "QOR_ENGINE chooses the engine in this environment";
    EXPECT_EQ(interpreter::engine, interpreter::Engine::compiled);
    const auto before = interpreter::compiled::stats();
    EXPECT_EQ(run_line("f: func [x] [x + 1] n: 0 loop 100 [n: f n] n"), "== 100\n");
    const auto after = interpreter::compiled::stats();
    // The loop's body and f's body are compiled at their third runs and
    // run from their forms.
    EXPECT_GE(after.compiled - before.compiled, 2u);
    EXPECT_GE(after.runs - before.runs, 1u);
    EXPECT_EQ(after.out_of_step, before.out_of_step);
}

// A recursive function whose body meets a loop before it calls itself: the
// body's first run compiles it from that loop, and that form still runs
// while the deeper calls run the body from its start. Each of them runs
// from a form too, not on the walker.
TEST_F(DefaultEngineTest, DeeperCallsOfABodyRunFromAFormWhileItsFirstRunGoesOn) {
    if (platform::get_env("QOR_ENGINE")) GTEST_SKIP() << "QOR_ENGINE chooses the engine in this environment";
    const auto before = interpreter::compiled::stats();
    EXPECT_EQ(run_line("count-down: func [n /local s] [s: 0 loop 2 [s: s + 1] either n = 0 [s] [s + count-down n - 1]] "
                       "count-down 60"),
              "== 122\n");
    const auto after = interpreter::compiled::stats();
    EXPECT_GE(after.runs - before.runs, 60u);
    EXPECT_LE(after.walker - before.walker, 2u);
}

// Many blocks run while forms further up run: a block whose entry in the
// table of forms a running form holds takes another, and runs from its
// own form at its third run like any other block.
TEST_F(DefaultEngineTest, BlocksRunFromTheirFormsWhateverEntryRunningFormsHold) {
    if (platform::get_env("QOR_ENGINE")) GTEST_SKIP() << "QOR_ENGINE chooses the engine in this environment";
    const auto before = interpreter::compiled::stats();
    EXPECT_EQ(run_line("blocks: copy [] repeat i 20000 [append/only blocks reduce [i]] "
                       "sum-thrice: func [bs /local t] [t: 0 foreach b bs [loop 3 [t: t + do b]] t] "
                       "sum-thrice blocks"),
              "== 600030000\n");
    const auto after = interpreter::compiled::stats();
    EXPECT_LE(after.walker - before.walker, 2u);
    EXPECT_GE(after.compiled - before.compiled, 20000u);
}

// A block's second run takes the walker as its first did: the bodies of
// functions made for each object and called twice are not compiled, and
// those called a third time are.
TEST_F(DefaultEngineTest, ABlockIsCompiledAtItsThirdRun) {
    if (platform::get_env("QOR_ENGINE")) GTEST_SKIP() << "QOR_ENGINE chooses the engine in this environment";
    run_line("proto: make object! [x: 0 twice: func [] [x * 2]]");
    auto before = interpreter::compiled::stats();
    EXPECT_EQ(run_line("t: 0 repeat i 300 [p: make proto [x: i] t: t + p/twice + p/twice] t"), "== 180600\n");
    auto after = interpreter::compiled::stats();
    EXPECT_LT(after.compiled - before.compiled, 20u);
    before = after;
    EXPECT_EQ(run_line("t: 0 repeat i 300 [p: make proto [x: i] loop 3 [t: t + p/twice]] t"), "== 270900\n");
    after = interpreter::compiled::stats();
    EXPECT_GE(after.compiled - before.compiled, 300u);
}

// A function given a new function at each of its calls, made just before and
// never called yet, calls it from its compiled form: a block about to be
// compiled first builds the arities of the functions its words hold, and a
// call whose word then holds another function of the same interface keeps
// its instructions. Its calls do not fall back to the walker one by one.
TEST_F(DefaultEngineTest, FunctionsMadeAfreshForEachCallAreCalledFromTheForm) {
    if (platform::get_env("QOR_ENGINE")) GTEST_SKIP() << "QOR_ENGINE chooses the engine in this environment";
    const auto before = interpreter::compiled::stats();
    EXPECT_EQ(run_line("keep-if: func [f b /local out] [out: copy [] foreach x b [if f x [append out x]] out] "
                       "apply-all: func [f b /local out] [out: copy [] foreach x b [append out f x] out] "
                       "nums: copy [] repeat i 100 [append nums i] n: 0 "
                       "loop 50 [n: n + length? keep-if func [x] [even? x] apply-all func [x] [x * 3] nums] n"),
              "== 2500\n");
    const auto after = interpreter::compiled::stats();
    // Two calls of fresh functions at each of 100 rounds of 50 loops: 10,000.
    EXPECT_LE(after.fallbacks - before.fallbacks + after.generic - before.generic, 100u);
}

// A loop's body of statements `word op operand` is tried for quiet rounds,
// run straight from its cells while its values are integers. One whose
// values are not (chars compared here) stops before a round ends: after a
// few such tries the body runs on the dispatch loop alone, not tried again
// at each of its thousand rounds.
TEST_F(DefaultEngineTest, QuietRoundsAreNotTriedAgainAndAgainOverValuesTheyCannotTake) {
    if (platform::get_env("QOR_ENGINE")) GTEST_SKIP() << "QOR_ENGINE chooses the engine in this environment";
    auto before = interpreter::compiled::stats();
    EXPECT_EQ(run_line("n: 0 f: func [] [repeat i 1000 [n: n + 2]] f n"), "== 2000\n");
    EXPECT_GE(interpreter::compiled::stats().quiet_tries - before.quiet_tries, 1u);
    before = interpreter::compiled::stats();
    EXPECT_EQ(run_line("c: #\"a\" d: #\"b\" f: func [] [repeat i 1000 [x: c < d]] f x"), "== true\n");
    EXPECT_LE(interpreter::compiled::stats().quiet_tries - before.quiet_tries, 8u);
}

}  // namespace
}  // namespace qor::test
