// Record sorts: a Powersort merge sort (stable) and a quicksort that makes
// use of order already present in its input (unstable), through a
// comparison callback. The algorithms are in record_sort_algorithms.h.
#include "runtime/sort/record_sort.h"

namespace qor::sort {

namespace {

// Records of a width given at run time, ordered by the callback.
struct Records : detail::RecordMoves<Records> {
    uint8_t* base;
    size_t width;
    void* arg1;
    void* arg2;
    Compare compare;

    Records(void* b, size_t w, void* a1, void* a2, Compare c)
        : base(static_cast<uint8_t*>(b)), width(w), arg1(a1), arg2(a2), compare(c) {}
    [[nodiscard]] uint8_t* at(size_t i) const { return base + i * width; }
    [[nodiscard]] int32_t cmp(const void* a, const void* b) const { return compare(a, b, arg1, arg2); }
    [[nodiscard]] int32_t cmp(size_t i, size_t j) const { return cmp(at(i), at(j)); }
};

}  // namespace

size_t stable_sort(void* base, size_t n, size_t width, void* arg1, void* arg2, Compare compare) {
    return detail::stable_sort_records(Records(base, width, arg1, arg2, compare), n);
}

void quick_sort(void* base, size_t n, size_t width, void* arg1, void* arg2, Compare compare) {
    detail::quick_sort_records(Records(base, width, arg1, arg2, compare), n);
}

}  // namespace qor::sort
