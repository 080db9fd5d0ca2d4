// Conditionals and loops: if, unless, either, any, all, while, until, loop,
// repeat, forever, foreach, forall, remove-each.
#include <climits>
#include <cmath>
#include <cstring>

#include "runtime/datatypes/image.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/map.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/series_type.h"
#include "runtime/datatypes/unset.h"
#include "runtime/core/error_fire.h"
#include "runtime/datatypes/actions.h"
#include "runtime/eval/fast_paths.h"
#include "runtime/eval/interpreter.h"
#include "runtime/natives/natives_impl.h"
#include "runtime/natives/remove_sweep.h"
#include "runtime/eval/series_reach.h"
#include "runtime/memory/series.h"
#include "runtime/words/context.h"
#include "runtime/core/symbol_ids.h"
#include "runtime/words/word.h"

namespace qor::natives::impl {

namespace {

using interpreter::truthy;

uint32_t length(NodeId node) { return series::buffer(node)->length(); }

// The tail position of a walked series: an image! counts its pixels.
uint32_t walk_tail(const Cell& series) {
    if (type_of(series) == TypeId::image) return image_type::pixel_count(series);
    return length(series.w2);
}
Cell item(NodeId node, uint32_t i) { return series::buffer(node)->cells()[i]; }

// A loop count: floats truncate toward zero; a float that is NaN or outside
// the 32-bit range becomes -2147483648, so the loop runs no times.
int64_t loop_count(const Cell& v) {
    if (type_of(v) == TypeId::integer) return get_int(v);
    const double d = get_double(v);
    if (std::isnan(d) || d >= 2147483648.0 || d < -2147483648.0) return INT32_MIN;
    return static_cast<int64_t>(d);
}

// Sets a loop's word from a value, through its context. Setting an
// object's word runs its change handler, as an evaluation step does: an
// exit it starts leaves the loop to take after the set (see
// run_body_after_set), rather than abandoning the loop's routine.
void set_word(const Cell& word, const Cell& value) {
    stack::RoutineScope evaluation(false);
    Cell w = word;
    set_type_keep_flags(w, TypeId::word);
    context::set(w, value);
}

// The body's run once the loop has set its words. Setting an object's word
// runs its change handler, which may exit (break, continue, throw, return):
// the loop then takes that step as it would from its body, and the body
// does not run with the exit pending.
Step run_body_after_set(const Cell& body) {
    if (stack::exiting()) [[unlikely]] return end_body();
    return run_body(body);
}

bool is_cell_series(TypeId t) { return is_any_block(t) || t == TypeId::hash; }

void n_if(bool, std::span<const int32_t>) { run_if(arg(0)); }

void n_unless(bool, std::span<const int32_t>) { run_unless(arg(0)); }

void n_either(bool, std::span<const int32_t>) { run_either(arg(0)); }

void n_any(bool, std::span<const int32_t>) {
    const Cell block = *arg(0);
    uint32_t pos = block.w1;
    while (pos < length(block.w2)) {
        pos = interpreter::eval_next(block.w2, pos, true);
        if (stack::exiting()) return;
        const Cell v = *--stack::data.top;
        if (truthy(v)) {
            *arg(0) = v;
            return;
        }
    }
    *arg(0) = none::value;
}

void n_all(bool, std::span<const int32_t>) {
    const Cell block = *arg(0);
    uint32_t pos = block.w1;
    Cell last = none::value;
    while (pos < length(block.w2)) {
        pos = interpreter::eval_next(block.w2, pos, true);
        if (stack::exiting()) return;
        last = *--stack::data.top;
        if (!truthy(last)) {
            last = none::value;
            break;
        }
    }
    *arg(0) = last;
}

void n_while(bool, std::span<const int32_t>) {
    run_while(arg(0));
}

void n_until(bool, std::span<const int32_t>) {
    run_until(arg(0));
}

void n_loop(bool, std::span<const int32_t>) {
    run_loop(arg(0), loop_count(*arg(0)));
}

void n_repeat(bool, std::span<const int32_t>) {
    const Cell word = *arg(0);
    const int64_t count = loop_count(*arg(1));
    const Cell body = *arg(2);
    if (count <= 0) {
        *arg(0) = none::value;
        return;
    }
    open_loop();
    for (int64_t i = 1; i <= count;) {
        set_word(word, Cell{to_int(TypeId::integer), 0, static_cast<uint32_t>(i++), 0});
        const Step step = run_body_after_set(body);
        if (step == Step::pass) return;
        if (step == Step::leave) break;
    }
    stack::unwind_set_result();
}

void n_forever(bool, std::span<const int32_t>) {
    const Cell body = *arg(0);
    open_loop();
    for (;;) {
        const Step step = run_body(body);
        if (step == Step::pass) return;
        if (step == Step::leave) break;
    }
    stack::unwind_set_result();
}

// The words a foreach or remove-each sets: one word, or a block of them.
struct LoopWords {
    Cell spec;
    uint32_t count;
};

LoopWords loop_words(const Cell& spec) {
    if (type_of(spec) != TypeId::block) return {spec, 1};
    const uint32_t n = spec.w1 < length(spec.w2) ? length(spec.w2) - spec.w1 : 0;
    if (n == 0) error::fire(error::Id::invalid_arg, {spec});
    for (uint32_t i = 0; i < n; i++) (void)as_loop_word(item(spec.w2, spec.w1 + i));
    return {spec, n};
}

// Sets the loop words from the series at the position (none past the tail);
// answers whether any item was there.
bool set_loop_words(const LoopWords& words, const Cell& series, uint32_t pos) {
    const uint32_t tail = walk_tail(series);
    if (pos >= tail) return false;
    if (type_of(words.spec) != TypeId::block) {
        Cell value;
        series_item(series, pos, value);
        set_word(words.spec, value);
        return true;
    }
    for (uint32_t i = 0; i < words.count; i++) {
        // A block of words the body cut short sets only the words it still holds.
        if (words.spec.w1 + i >= length(words.spec.w2)) break;
        Cell value = none::value;
        if (pos + i < tail) series_item(series, pos + i, value);
        set_word(as_loop_word(item(words.spec.w2, words.spec.w1 + i)), value);
    }
    return true;
}

// Only series that keep their items in a buffer, and images, are walked
// (not map!).
void require_walkable(const Cell& series) {
    const TypeId t = type_of(series);
    if (t == TypeId::map || !is_series(t)) error::fire(error::Id::not_done);
}

// foreach over a map: a key and its value per step, removed pairs passed
// over.
void foreach_pair(const Cell& words, const Cell& map, const Cell& body) {
    open_loop();
    const auto set_pair = [&](uint32_t& position) {
        stack::RoutineScope evaluation(false);  // as set_word
        return map::foreach_set(words, map, position);
    };
    for (uint32_t position = map.w1; set_pair(position);) {
        const Step step = run_body_after_set(body);
        if (step == Step::pass) return;
        if (step == Step::leave) break;
    }
    stack::unwind_set_result();
}

void n_foreach(bool, std::span<const int32_t>) {
    const LoopWords words = loop_words(*arg(0));
    const Cell series = *arg(1);
    const Cell body = *arg(2);
    if (type_of(series) == TypeId::map && words.count != 2) error::fire(error::Id::invalid_arg, {words.spec});
    if (type_of(series) == TypeId::map) return foreach_pair(words.spec, series, body);
    require_walkable(series);
    open_loop();
    for (uint32_t pos = series.w1;;) {
        if (!set_loop_words(words, series, pos)) break;
        pos += words.count;
        const Step step = run_body_after_set(body);
        if (step == Step::pass) return;
        if (step == Step::leave) break;
    }
    stack::unwind_set_result();
}

void n_forall(bool, std::span<const int32_t>) {
    Cell word = *arg(0);
    set_type_keep_flags(word, TypeId::word);
    const Cell body = *arg(1);
    const Cell start = *context::value_cell(word);
    if (!is_series(type_of(start)))
        error::expect_arg(word::load("forall"), type_of(start), error::WordArg{"word"});
    open_loop();
    bool broke = false;
    while (context::value_cell(word)->w1 < walk_tail(start)) {
        const Step step = run_body(body);
        if (step == Step::pass) return;
        if (step == Step::leave) {
            broke = true;
            break;
        }
        Cell* now = context::value_cell(word);
        if (now->w2 != start.w2 || !is_series(type_of(*now))) error::fire(error::Id::bad_loop_series, {*now});
        now->w1++;
    }
    if (!broke) {
        // The word back at the start; a change handler's break or continue
        // there has nothing left to skip.
        set_word(word, start);
        if (stack::exiting() && after_body() == Step::pass) return;
    }
    stack::unwind_set_result();
}

void n_remove_each(bool, std::span<const int32_t>) {
    const LoopWords words = loop_words(*arg(0));
    const Cell series = *arg(1);
    const Cell body = *arg(2);
    require_walkable(series);
    open_loop();
    Sweep sweep(series, sweepable(type_of(series)) && interpreter::reach::body_blind(body, words.spec, series.w2));
    for (;;) {
        sweep.check_items(words.count);
        if (!set_loop_words(words, series, sweep.next())) break;
        const Step step = run_body_after_set(body);
        if (step == Step::pass) return;
        if (step == Step::leave) break;
        sweep.step(words.count, truthy(*stack::data.base));
    }
    sweep.close();
    stack::revert();
    *arg(0) = series;
}

}  // namespace

void series_item(const Cell& series, uint32_t pos, Cell& out) {
    const TypeId t = type_of(series);
    if (is_cell_series(t)) {
        out = item(series.w2, pos);
        return;
    }
    // A text's character and a binary's byte are read from their unit at
    // once, as pick gives them.
    if (is_any_string(t) || t == TypeId::binary) {
        series_type::item_value(series, pos, out);
        return;
    }
    Cell at = series;
    at.w1 = pos;
    fast::pick(at, 1, word::load("foreach"));
    out = *--stack::data.top;
}

void install_control(Table& r) {
    r[Native::if_] = n_if;
    r[Native::unless] = n_unless;
    r[Native::either] = n_either;
    r[Native::any] = n_any;
    r[Native::all] = n_all;
    r[Native::while_] = n_while;
    r[Native::until] = n_until;
    r[Native::loop] = n_loop;
    r[Native::repeat] = n_repeat;
    r[Native::forever] = n_forever;
    r[Native::foreach] = n_foreach;
    r[Native::forall] = n_forall;
    r[Native::remove_each] = n_remove_each;
}

}  // namespace qor::natives::impl
