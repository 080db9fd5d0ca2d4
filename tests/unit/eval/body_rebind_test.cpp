// A body made into objects again and again, kept as compiled code, is
// bound to each new object by moving its words: the rebinding is announced
// with the context the words leave and the one they go to, and with no
// hook for that notice it is announced as a write.
#include <vector>

#include "runtime/datatypes/object.h"
#include "runtime/memory/series.h"
#include "tests/unit/eval/transcript_harness.h"

namespace qor::test {
namespace {

struct Notice {
    NodeId id, from, to;
};
std::vector<Notice> rebinds;
std::vector<NodeId> writes;
// The engines' own hooks, which the recording ones pass each notice on to,
// so the code they keep follows the block as it does outside the test.
series::CodeWriteHook engine_write = nullptr;
series::CodeRebindHook engine_rebind = nullptr;

void record_write(NodeId id) {
    writes.push_back(id);
    if (engine_write) engine_write(id);
}
void record_rebind(NodeId id, NodeId from, NodeId to) {
    rebinds.push_back({id, from, to});
    if (engine_rebind) engine_rebind(id, from, to);
}

class BodyRebindTest : public EvalTest {
protected:
    void SetUp() override {
        EvalTest::SetUp();
        object::install_runners();
        define_environment();
        engine_write = series::code_write_hook;
        engine_rebind = series::code_rebind_hook;
        series::code_write_hook = record_write;
        rebinds.clear();
        writes.clear();
    }
    void TearDown() override {
        series::code_write_hook = engine_write;
        series::code_rebind_hook = engine_rebind;
        EvalTest::TearDown();
    }
    // The body block of the session's `body`, marked as compiled code.
    static NodeId code_body() {
        const NodeId node = context::value_cell(word::load("body"))->w2;
        series::set_flag(node, series::flag::code);
        return node;
    }
    static NodeId ctx_of(const char* name) { return context::value_cell(word::load(name))->w1; }
};

TEST_F(BodyRebindTest, MovingWordsIsAnnouncedWithBothContexts) {
    series::code_rebind_hook = record_rebind;
    run_line("pt: make object! [x: y: 0] i: 1 body: [x: i y: i * 2] ()");
    const NodeId body = code_body();
    // Bound once (noted), then bound and remembered: each a walk, a write.
    run_line("a: make pt body b: make pt body ()");
    ASSERT_TRUE(rebinds.empty());
    const size_t walked = writes.size();
    EXPECT_GE(walked, 2u);
    run_line("i: 5 c: make pt body ()");
    ASSERT_EQ(rebinds.size(), 1u);
    EXPECT_EQ(rebinds[0].id, body);
    EXPECT_EQ(rebinds[0].from, ctx_of("b"));
    EXPECT_EQ(rebinds[0].to, ctx_of("c"));
    EXPECT_EQ(writes.size(), walked);
    EXPECT_EQ(run_line("reduce [a/y b/y c/x c/y]"), "== [2 2 5 10]\n");
    // The block's words are now the new object's.
    EXPECT_EQ(run_line("reduce [get first body get third body]"), "== [5 10]\n");
}

TEST_F(BodyRebindTest, WithoutAHookTheMoveIsAWrite) {
    series::code_rebind_hook = nullptr;
    run_line("pt: make object! [x: y: 0] i: 1 body: [x: i y: i * 2] ()");
    const NodeId body = code_body();
    run_line("a: make pt body b: make pt body ()");
    writes.clear();
    run_line("c: make pt body ()");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0], body);
}

TEST_F(BodyRebindTest, ABodyThatBindsNoWordAnnouncesNothing) {
    series::code_rebind_hook = record_rebind;
    run_line("pt: make object! [x: 0] log: copy [] body: [append log 1] ()");
    code_body();
    run_line("loop 4 [make pt body] ()");
    writes.clear();
    run_line("make pt body ()");
    EXPECT_TRUE(rebinds.empty());
    EXPECT_TRUE(writes.empty());
    EXPECT_EQ(run_line("length? log"), "== 5\n");
}

}  // namespace
}  // namespace qor::test
