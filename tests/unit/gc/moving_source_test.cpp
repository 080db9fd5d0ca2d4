// Routines handed a cell that lies inside a series: the first allocation
// they make may collect and slide that series down, so they must read the
// cell before allocating, or through a copy of it. Under a collection at
// every allocation, a dead buffer just below the holder makes the holder
// move at exactly that allocation.
#include "runtime/datatypes/function.h"
#include "tests/unit/gc/gc_fixture.h"

namespace qor::test {
namespace {

TEST_F(GcTest, DeepCopyOfACellInsideASeriesThatMoves) {
    if (!collector::stress()) GTEST_SKIP() << "needs the build that collects at every allocation";
    collector::set_enabled(true);
    NodeId inner = series::alloc_cells(3);
    stack::push(series_cell(TypeId::block, inner));
    for (int32_t i = 0; i < 3; i++) cell_at(inner, static_cast<uint32_t>(i)) = integer_cell(i + 1);
    series::buffer(inner)->set_tail_units(3);
    // The dead buffer lies below the holder: both are made while it is held.
    NodeId dead = series::alloc_cells(2);
    stack::push(series_cell(TypeId::block, dead));
    NodeId holder = series::alloc_cells(8);
    stack::push(series_cell(TypeId::block, holder));
    cell_at(holder, 0) = series_cell(TypeId::block, inner);
    for (uint32_t i = 1; i < 8; i++) cell_at(holder, i) = integer_cell(100 + static_cast<int32_t>(i));
    series::buffer(holder)->set_tail_units(8);
    stack::data.top[-2] = integer_cell(0);  // the dead buffer is no longer held

    const Cell copy = function::copy_deep(cell_at(holder, 0));
    ASSERT_EQ(type_of(copy), TypeId::block);
    EXPECT_NE(copy.w2, inner);
    ASSERT_TRUE(alive(copy.w2));
    ASSERT_EQ(series::buffer(copy.w2)->length(), 3u);
    for (uint32_t i = 0; i < 3; i++) EXPECT_EQ(cell_at(copy.w2, i).w2, i + 1);
    stack::pop(3);
}

}  // namespace
}  // namespace qor::test
