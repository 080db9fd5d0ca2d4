// Fast paths over integers, floats, logic values and blocks.
#include "runtime/eval/fast_paths.h"

#include <cmath>

#include "runtime/datatypes/float.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/unset.h"
#include "runtime/core/error_fire.h"
#include "runtime/datatypes/actions.h"
#include "runtime/datatypes/word_type.h"
#include "runtime/memory/call_stack.h"
#include "runtime/memory/series.h"
#include "runtime/core/native_ids.h"
#include "runtime/core/symbol_ids.h"

namespace qor::fast {

namespace {

// Opens a native frame named by the word with the operands pushed.
void open_frame(const Cell& word, std::initializer_list<Cell> operands) {
    const bool named = is_word_like(type_of(word));
    stack::mark_native(named ? word.w2 : to_int(Sym::tag_anon), named ? word.w1 : 0);
    for (const Cell& c : operands) stack::push(c);
}

void dispatch(Action a, const Cell& word, std::initializer_list<Cell> operands) {
    open_frame(word, operands);
    actions::dispatcher(a)({});
    stack::unwind();
}

// A float with a float or an integer, either way round: the actions take both as doubles, no error.
bool floats_meet(TypeId ta, TypeId tb) {
    return (ta == TypeId::float_ || tb == TypeId::float_) && (ta == TypeId::float_ || ta == TypeId::integer) &&
           (tb == TypeId::float_ || tb == TypeId::integer);
}

// The sum, difference, product or quotient of two doubles as the float action works it out (a zero
// divisor gives an infinity or NaN).
[[gnu::always_inline]] inline double float_arith(Arith code, double x, double y) {
    return code == Arith::add ? x + y : code == Arith::subtract ? x - y : code == Arith::multiply ? x * y : x / y;
}

}  // namespace

// The operands may be cells at the stack's top: each is read before the result is pushed.
void arith(Arith code, const Cell& word, const Cell& a, const Cell& b) {
    const TypeId ta = type_of(a), tb = type_of(b);
    if (ta == TypeId::integer && tb == TypeId::integer) {
        const int32_t x = get_int(a), y = get_int(b);
        int32_t r = 0;
        if (int_arith(code, x, y, r)) {
            stack::push(integer::cell(r));
            return;
        }
        // An overflow or an inexact quotient is a float; a zero divisor and INT32_MIN by -1 go to
        // the action, whose errors they are.
        if (!divides(static_cast<int>(code)) || (code == Arith::divide && y != 0 && !(x == INT32_MIN && y == -1))) {
            stack::push(float_::cell(float_arith(code, x, y)));
            return;
        }
    } else if (ta == TypeId::float_ && tb == TypeId::float_ && code <= Arith::divide) {
        stack::push(float_::cell(float_arith(code, get_double(a), get_double(b))));
        return;
    } else if (code <= Arith::divide && floats_meet(ta, tb)) {
        // A float with an integer: the action takes the integer as a double.
        const double x = ta == TypeId::integer ? get_int(a) : get_double(a);
        const double y = tb == TypeId::integer ? get_int(b) : get_double(b);
        stack::push(float_::cell(float_arith(code, x, y)));
        return;
    }
    // Two logic values: the action's answer, which raises no error.
    if (ta == TypeId::logic && tb == TypeId::logic && bitwise(static_cast<int>(code))) {
        const bool x = logic::get(a), y = logic::get(b);
        const bool r = code == Arith::and_ ? x && y : code == Arith::or_ ? x || y : x != y;
        put_logic(*stack::push_slot(), r);
        return;
    }
    static constexpr Action actions_of[] = {Action::add,       Action::subtract, Action::multiply, Action::divide,
                                            Action::remainder, Action::or_t,     Action::and_t,    Action::xor_t};
    const Cell x = a, y = b;
    dispatch(actions_of[static_cast<int>(code)], word, {x, y});
}

// Two words strictly equal: of one spelling, case and all.
int strict_words(const Cell& a, const Cell& b) { return actions::compare(a, b, CompareOp::strict_equal) ? 1 : 0; }

void compare(int code, const Cell& word, const Cell& a, const Cell& b) {
    if (code < 0 || code >= compare_codes) error::unreachable();
    const TypeId ta = type_of(a), tb = type_of(b);
    // Two integers, or two chars, compare by their numbers.
    if (ta == tb && (ta == TypeId::integer || ta == TypeId::char_)) {
        put_logic(*stack::push_slot(), int_compare(code, get_int(a), get_int(b)));
        return;
    }
    if (const int holds = word_compare(code, a, b); holds >= 0) {
        put_logic(*stack::push_slot(), holds);
        return;
    }
    // A value and none, by equality.
    if (const int holds = none_compare(code, ta, tb); holds >= 0) {
        put_logic(*stack::push_slot(), holds);
        return;
    }
    // A float with a float or an integer, or two strings: no error to raise either.
    if ((ta == TypeId::string && tb == TypeId::string) || floats_meet(ta, tb)) {
        put_logic(*stack::push_slot(), actions::compare(a, b, static_cast<CompareOp>(code)));
        return;
    }
    const Cell x = a, y = b;
    open_frame(word, {x, y});
    actions::compare_args(static_cast<CompareOp>(code));
    stack::unwind();
}

void pick(const Cell& value, int32_t index, const Cell& word) {
    if (type_of(value) == TypeId::block) {
        const series::Buffer* buf = series::buffer(value.w2);
        const int64_t n = static_cast<int64_t>(buf->length()) - value.w1;
        if (index >= 1 && index <= n) {
            stack::push(series::buffer(value.w2)->cells()[value.w1 + static_cast<uint32_t>(index) - 1]);
        } else {
            stack::push(none::value);
        }
        return;
    }
    open_frame(word, {value, integer::cell(index)});
    Cell element = integer::cell(index);
    actions::EvalPathArgs args{};
    args.parent = stack::data.base;
    args.element = &element;
    args.path = stack::data.base;
    args.index = 0;
    args.get_mode = true;
    args.last = true;
    const Cell r = *actions::call_eval_path(args);
    *stack::data.base = r;
    stack::unwind();
}

Cell sign_now(ActionPath path, Cell x) {
    const bool negate = path == ActionPath::negate;
    if (type_of(x) == TypeId::float_) {
        const double d = get_double(x);
        set_double(x, negate ? 0.0 - d : std::fabs(d));
        return x;
    }
    if (type_of(x) != TypeId::integer || get_int(x) == INT32_MIN) return unset::value;
    const int32_t n = get_int(x);
    set_int(x, negate || n < 0 ? -n : n);
    return x;
}

Cell order_now(ActionPath path, Cell x, Cell y) {
    const TypeId t = type_of(x), u = type_of(y);
    bool less;
    if (t == TypeId::integer && u == TypeId::integer) {
        less = get_int(x) < get_int(y);
    } else {
        const bool numbers = (t == TypeId::integer || t == TypeId::float_) && (u == TypeId::integer || u == TypeId::float_);
        if (!numbers) return unset::value;
        const double a = t == TypeId::integer ? get_int(x) : get_double(x);
        const double b = u == TypeId::integer ? get_int(y) : get_double(y);
        if (!std::isfinite(a) || !std::isfinite(b)) return unset::value;
        less = a < b;
    }
    return less == (path == ActionPath::max) ? y : x;
}

ActionPath action_path(const Cell& callable) {
    if (type_of(callable) == TypeId::native) {
        switch (static_cast<Native>(callable.w1)) {
            case Native::zero_q: return ActionPath::zero_q;
            case Native::negative_q: return ActionPath::negative_q;
            case Native::positive_q: return ActionPath::positive_q;
            case Native::not_: return ActionPath::not_;
            case Native::type_q: return ActionPath::type_q;
            case Native::max: return ActionPath::max;
            case Native::min: return ActionPath::min;
            default: return ActionPath::none;
        }
    }
    if (type_of(callable) != TypeId::action) return ActionPath::none;
    switch (static_cast<Action>(callable.w1)) {
        case Action::even_q: return ActionPath::even_q;
        case Action::odd_q: return ActionPath::odd_q;
        case Action::append: return ActionPath::append;
        case Action::pick: return ActionPath::pick;
        case Action::length_q: return ActionPath::length;
        case Action::select: return ActionPath::select;
        case Action::put: return ActionPath::put;
        case Action::find: return ActionPath::find;
        case Action::next: return ActionPath::next;
        case Action::back: return ActionPath::back;
        case Action::tail_q: return ActionPath::tail_q;
        case Action::head_q: return ActionPath::head_q;
        case Action::absolute: return ActionPath::absolute;
        case Action::negate: return ActionPath::negate;
        default: return ActionPath::none;
    }
}

}  // namespace qor::fast
