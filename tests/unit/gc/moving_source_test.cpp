// Routines handed a cell that lies inside a series: the first allocation
// they make may collect and slide that series down, so they must read the
// cell before allocating, or through a copy of it. Under a collection at
// every allocation, a dead buffer just below the holder makes the holder
// move at exactly that allocation.
#include <functional>
#include <utility>

#include "app/startup.h"
#include "runtime/datatypes/function.h"
#include "runtime/words/context.h"
#include "tests/unit/gc/gc_fixture.h"

namespace qor::test {
namespace {

// A booted runtime (binding reads the symbol table), collections off
// until the test turns them on.
class MovingSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        rt::boot();
        rt::finish_boot();
        collector::set_enabled(false);
    }
    void TearDown() override {
        collector::set_enabled(false);
        collector::install_cycle(nullptr);
        memory::release_all();
    }
};

using Copier = std::function<Cell(const Cell&)>;

// Copies cell 0 of a holder that moves at the copier's first allocation;
// the copy must be a new block of the three integers the source holds.
void check_copy_of_moving_cell(const Copier& copier) {
    NodeId inner = series::alloc_cells(3);
    stack::push(series_cell(TypeId::block, inner));
    for (uint32_t i = 0; i < 3; i++) cell_at(inner, i) = integer::cell(static_cast<int32_t>(i) + 1);
    series::buffer(inner)->set_tail_units(3);
    // The dead buffer lies below the holder: both are made while it is held.
    NodeId dead = series::alloc_cells(2);
    stack::push(series_cell(TypeId::block, dead));
    NodeId holder = series::alloc_cells(8);
    stack::push(series_cell(TypeId::block, holder));
    cell_at(holder, 0) = series_cell(TypeId::block, inner);
    for (uint32_t i = 1; i < 8; i++) cell_at(holder, i) = integer::cell(100 + static_cast<int32_t>(i));
    series::buffer(holder)->set_tail_units(8);
    stack::data.top[-2] = integer::cell(0);  // the dead buffer is no longer held

    const Cell copy = copier(cell_at(holder, 0));
    ASSERT_EQ(type_of(copy), TypeId::block);
    EXPECT_NE(copy.w2, inner);
    ASSERT_TRUE(alive(copy.w2));
    ASSERT_EQ(series::buffer(copy.w2)->length(), 3u);
    for (uint32_t i = 0; i < 3; i++) EXPECT_EQ(cell_at(copy.w2, i).w2, i + 1);
    stack::pop(3);
}

TEST_F(MovingSourceTest, DeepCopiesReadACellInsideASeriesThatMoves) {
    if (!collector::stress()) GTEST_SKIP() << "needs the build that collects at every allocation";
    collector::set_enabled(true);
    // The context is made first: the copier itself must allocate nothing
    // before the routine under test.
    NodeId ctx = context::make(2, false, false, nullptr, context::Kind::object);
    collector::NodeGuard keep(ctx);
    NodeId second = context::make(2, true, false, nullptr, context::Kind::function);
    collector::NodeGuard keep_second(second);
    const std::pair<const char*, Copier> copiers[] = {
        {"copy_deep", [](const Cell& c) { return function::copy_deep(c); }},
        {"copy_and_bind", [&ctx](const Cell& c) { return context::copy_and_bind(c, ctx); }},
        {"copy_and_bind_both", [&](const Cell& c) { return context::copy_and_bind_both(c, ctx, second); }},
    };
    for (const auto& [name, copier] : copiers) {
        SCOPED_TRACE(name);
        check_copy_of_moving_cell(copier);
    }
}

}  // namespace
}  // namespace qor::test
