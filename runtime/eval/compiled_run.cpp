// The compiled engine's dispatch loop: one run of a form (compiled_form.h) from the table of forms
// (compiled_table.cpp). A guard that fails runs its expression by the walker's step (fallback).
// After anything that may have run code, the loop checks whether the block of its segment changed;
// if it did, the run goes on out of step from exactly where the walker would be. Blocks of control
// natives laid out inline run as nested segments, each with its own result slot and current-code cell.
#include "runtime/eval/compiled_loop.h"
#include "runtime/eval/compiled_methods.h"
#include "runtime/eval/compiled_paths.h"
#include "runtime/eval/compiled_quiet_rounds.h"
#include "runtime/eval/compiled_values_now.h"
#include "runtime/eval/compiled_walk_loops.h"

namespace qor::interpreter::compiled {

namespace detail {

bool Loop::run() {
    Ins* const ins = f_.code.data();
    uint32_t ip = 0;
    current_.w1 = f_.start;
    // Threaded dispatch: each handler ends by jumping to the next instruction's handler through
    // this table, which lists them in the order of Code.
    static const void* const labels[] = {
        &&L_constant, &&L_word, &&L_get_word, &&L_call, &&L_literal_arg, &&L_check_arg, &&L_refine,
        &&L_place, &&L_invoke, &&L_operator_, &&L_apply, &&L_chain_end, &&L_set_word, &&L_field,
        &&L_set_field, &&L_path_read, &&L_path_set, &&L_paren, &&L_generic, &&L_end_expr, &&L_branch, &&L_loop_open, &&L_enter,
        &&L_leave, &&L_jump, &&L_while_test, &&L_until_test, &&L_loop_next, &&L_repeat_set, &&L_loop_close,
        &&L_control_end, &&L_exit_body, &&L_jump_loop, &&L_paren_enter, &&L_paren_leave, &&L_while_fast,
        &&L_pick_open, &&L_pick, &&L_pick_leave, &&L_assign_op, &&L_statement_op, &&L_case_enter, &&L_case_leave, &&L_infix_call, &&L_type_test, &&L_invoke_path,
        &&L_path_open, &&L_path_close, &&L_walk_next, &&done};
    static_assert(sizeof labels / sizeof *labels == static_cast<size_t>(Code::done) + 1);
    // Out of step, every instruction goes to `off`, which runs it as the walker would: go_off
    // switches to this table, so the handlers above need not test for it.
#define QOR_OFF_8 &&off, &&off, &&off, &&off, &&off, &&off, &&off, &&off
    static const void* const off_labels[] = {QOR_OFF_8, QOR_OFF_8, QOR_OFF_8, QOR_OFF_8,
                                             QOR_OFF_8, QOR_OFF_8, QOR_OFF_8};
#undef QOR_OFF_8
    static_assert(sizeof off_labels >= sizeof labels);
    fast_table_ = labels;
    off_table_ = off_labels;
    table_ = labels;
    Ins* p = ins;
#define QOR_NEXT()                                          \
do {                                                    \
    p = ins + ip;                                       \
    goto* table_[static_cast<uint8_t>(p->code)];        \
} while (0)
    QOR_NEXT();
    L_constant:
        stack::push(p->value);
        ip += 1 + p->kind;  // past the check of an argument that it passes
        QOR_NEXT();
    L_word: {
        const Cell* slot = value_of(*p);
        if (slot && is_data(type_of(*slot))) [[likely]] {
            Cell c = *slot;
            clear_new_line(c);
            // `index` 1-3: an operator over a constant or a word follows; applied at once when it can be.
            if (p->index == 1 && operate_now(c, ins[ip + 1], ins[ip + 2].value)) {
                ip += 4;
                QOR_NEXT();
            }
            if (p->index == 2 && operate_on_word(c, ins[ip + 1], ins[ip + 2])) {
                ip += 4;
                QOR_NEXT();
            }
            if (p->index == 3 && apply_now(c, ins[ip + 1], ins[ip + 2].value)) {
                ip += 4;
                QOR_NEXT();
            }
            stack::push(c);
            ip++;
            QOR_NEXT();
        }
        if (!fallback(ip)) goto exited;
        QOR_NEXT();
    }
    L_get_word: {
        const Cell* slot = bound_value(p->word);
        stack::push(slot ? *slot : *context::value_cell(p->word));
        ip++;
        QOR_NEXT();
    }
    L_call: {
        if (p->kind == 2) [[unlikely]] {
            switch (method_now(*p)) {
                case Method::valued: ip = p->locals + 1; QOR_NEXT();
                case Method::opened: ip++; QOR_NEXT();
                case Method::other: break;
            }
            if (!fallback(ip)) goto exited;
            QOR_NEXT();
        }
        const Cell* slot = held_value(*p);
        if (!slot || !same(*slot, p->value) || (p->refs != Ins::no_refs && !path_same(*p))) [[unlikely]] {
            if (!slot || !retarget(*p, *slot, ip)) {
                if (!fallback(ip)) goto exited;
                QOR_NEXT();
            }
        }
        if (p->test) {
            if (tested_now(*p, ip)) QOR_NEXT();
        } else if (p->index != 0 && !trace::state.on) {
            // Over words alone and constants, with no frame opened: an action's value when its fast
            // path takes the arguments, or the value of a function whose body runs_now.
            if (p->kind == 0) {
                if (Cell value; p->fast ? nested_args_value(p, value)
                                        : action_args_value<OwnWords, true, false>(own(), p, value)) {
                    stack::push(value);
                    ip = p->index + 1;
                    QOR_NEXT();
                }
            } else if (call_now(*p)) {
                ip = p->index + 1;
                QOR_NEXT();
            }
        }
        open(*p);
        ip++;
        QOR_NEXT();
    }
    L_type_test: {
        // While tracing, or when it cannot be answered now, the call runs as laid out.
        const int tested = trace::state.on ? -1 : type_test_now(own(), p);
        if (tested >= 0) [[likely]] {
            fast::put_logic(*stack::push_slot(), tested != 0);
            ip = p->locals + 1;
            QOR_NEXT();
        }
        goto L_call;
    }
    L_literal_arg:
        if (!fallback(ip)) goto exited;
        QOR_NEXT();
    L_check_arg:
        if (!(p->admits >> to_int(type_of(stack::data.top[-1])) & 1)) [[unlikely]]
            internal::refuse_arg(p->value, name_of(ins[p->aux]));
        ip++;
        QOR_NEXT();
    L_refine:
        refine(*p);
        ip++;
        QOR_NEXT();
    L_place:
        place(*p);
        ip++;
        QOR_NEXT();
    L_invoke:
        if (p->kind == 0 && !trace::state.on) [[likely]] {
            if (!invoke_untraced(*p)) goto exited;
        } else if (Form* const body = p->kind ? lay_kept(*p, places_[ins[p->aux].aux]) : nullptr) {
            // A function whose body's kept form serves: valued at once when the body runs_now, else
            // run with no call layer between.
            if (runs_now(*body) && kept_now(*p, *body)) {
                ip++;
                QOR_NEXT();
            }
            if (!call_kept(*p, *body)) goto exited;
        } else if (!invoke(*p)) {
            goto exited;
        }
        after_code(p->end);
        ip++;
        QOR_NEXT();
    L_invoke_path:
        if (!trace::state.on && action_now(*p)) {
            ip++;
            QOR_NEXT();
        }
        goto L_invoke;
    L_operator_: {
        const Cell* v = held_value(*p);
        const bool held = v && same(*v, p->value) && p->fast != no_fast && !trace::state.on;
        if (held && (takes_fast(p->fast, type_of(stack::data.top[-1])) ||
                     over_standing(*p, type_of(stack::data.top[-1]), ins[ip + 1], ins[ip + 2]))) [[likely]] {
            // The operand too when it is a constant or a word holding data (`index`): integers at
            // once, other data by the fast path.
            Cell& left = stack::data.top[-1];
            if (p->index == 1 && type_of(left) == TypeId::integer &&
                fast::int_op(p->fast, get_int(left), get_int(ins[ip + 1].value), left))
                ip += 3;
            else if (p->index == 2 && apply_to_word(left, *p, ins[ip + 1]))
                ip += 3;
            else if (p->index != 0 && apply_on_top(*p, ins[ip + 1]))
                ip += 3;
            else
                ip++;
            QOR_NEXT();
        }
        // A comparison its fast path does not take: the native's call opens around the operand.
        if (held && p->fast >= 8 && open_operator(*p)) {
            ip++;
            QOR_NEXT();
        }
        if ((ip = chain_off(*p)) == stop) goto exited;
        QOR_NEXT();
    }
    L_infix_call: {
        const Cell* v = held_value(*p);
        if (v && same(*v, p->value) && !trace::state.on) [[likely]] {
            // Past the operator's call, its checks, operand and invoke.
            if (p->index != 0 && infix_now(*p)) {
                ip += 5;
                QOR_NEXT();
            }
            open_infix(*p);
            ip++;
            QOR_NEXT();
        }
        if ((ip = chain_off(*p)) == stop) goto exited;
        QOR_NEXT();
    }
    L_apply:
        if (!apply_operator(*p)) goto exited;
        ip++;
        QOR_NEXT();
    L_chain_end: {
        if (!operator_now(*p)) [[likely]] {
            ip++;
            QOR_NEXT();
        }
        // A word after the expression holds an operator now.
        const uint32_t q = internal::infix_look_ahead(code_, p->pos);
        if (stack::exiting()) [[unlikely]] goto exited;
        go_off(q);
        ip++;
        QOR_NEXT();
    }
    L_set_word:
        if (!set(*p)) goto exited;
        ip++;
        // A statement that ends at its set-word ends here.
        if (ins[ip].code == Code::end_expr && !off_) goto L_end_expr;
        QOR_NEXT();
    L_field: {
        const Cell* holder = path_holds(*p) ? value_of(*p) : nullptr;
        const Cell* v = holder && type_of(*holder) == TypeId::object ? field_of(*p, holder->w1, p->aux) : nullptr;
        if (v && type_of(*v) != TypeId::unset && !is_callable(type_of(*v))) [[likely]] {
            stack::push(*v);
            ip++;
            QOR_NEXT();
        }
        if (!fallback(ip)) goto exited;
        QOR_NEXT();
    }
    L_set_field:
        if (!store_field(*p) && !set_field(*p)) goto exited;
        ip++;
        QOR_NEXT();
    L_path_read:
        if (p->index != 0 && item_now(*p)) [[likely]] {
            ip++;
            QOR_NEXT();
        }
        // As the walker's path step, the direct route first; a function to call or an object falls back.
        if (path_routes::take(p->value, PathMode::call, nullptr)) [[likely]] {
            ip++;
            QOR_NEXT();
        }
        if (!fallback(ip)) goto exited;
        QOR_NEXT();
    L_path_set:
        if ((p->index == 0 || !set_item_now(*p)) && !set_path(*p)) goto exited;
        ip++;
        QOR_NEXT();
    L_path_open:
        if (!open_path(*p, ip)) goto exited;
        QOR_NEXT();
    L_path_close:
        if (!close_path(*p)) goto exited;
        ip++;
        QOR_NEXT();
    L_paren:
        eval_block(p->value, false);
        if (stack::exiting()) [[unlikely]] goto exited;
        after_code(p->pos + 1);
        ip++;
        QOR_NEXT();
    L_generic:
        if (!fallback(ip)) goto exited;
        QOR_NEXT();
    L_end_expr:
        if (!end_statement(ins[ip].pos)) goto exited;
        ip++;
        // The last statement of a segment: the segment ends.
        if (ins[ip].code == Code::leave) goto L_leave;
        QOR_NEXT();
    L_branch:
        if (trace::state.on) [[unlikely]] {
            if (!run_call(*p, ip)) goto exited;
            QOR_NEXT();
        }
        if (static_cast<control::Shape>(p->fast) == control::Shape::switch_) [[unlikely]] {
            if (!switch_to(*p, ip)) goto exited;
        } else {
            ip = branch(*p) ? ip + 1 : p->aux;
        }
        // A block whose one statement runs no code gives the call's value at once.
        if (ins[ip].fast != 0 && ins[ip].code == Code::enter) value_in_frame(ip, *p);
        QOR_NEXT();
    L_loop_open:
        if (!open_loop(*p, ip)) goto exited;
        QOR_NEXT();
    L_enter:
        if (!enter(ins[ip], ip)) goto exited;
        QOR_NEXT();
    L_leave:
        // A loop's body ends: its next iteration may start in place, and a
        // body of quiet statements runs its next rounds at once.
        if (ins[ip + 1].code == Code::loop_next) {
            const uint32_t at = ip;
            if (next_round(ip)) [[likely]] {
                if (ins[at].kind != body_busy && ins[ip - 1].code == Code::enter) quiet_rounds(ip, at);
                if (ins[ip].code == Code::enter) goto L_enter;
                QOR_NEXT();
            }
        }
        if (!leave()) goto exited;
        ip++;
        // A while's condition is tested as soon as it ran.
        if (ins[ip].code == Code::while_test) goto L_while_test;
        QOR_NEXT();
    L_jump: ip = p->aux; QOR_NEXT();
    L_while_test:
        stack::keep();
        if (!natives::impl::strict_truthy(*stack::data.base)) {
            ip = ins[ip].aux;
            QOR_NEXT();
        }
        ip++;
        // The body follows its test.
        if (ins[ip].code == Code::enter) goto L_enter;
        QOR_NEXT();
    L_until_test:
        stack::keep();
        ip = natives::impl::strict_truthy(*stack::data.base) ? p->aux : ip + 1;
        QOR_NEXT();
    L_loop_next:
        stack::keep();
        if (!next_iteration(*p)) {
            ip++;
            QOR_NEXT();
        }
        ip = p->aux;
        // The next iteration starts with a segment (a while's condition, a body) or a while_fast.
        if (ins[ip].code == Code::enter) goto L_enter;
        if (ins[ip].code == Code::while_fast) goto L_while_fast;
        QOR_NEXT();
    L_repeat_set:
        // The loop's word set at once when that runs no code, else as the loop's native sets it.
        if (!set_loop_word_now(*p) && !set_plain_loop_word(*p) && !repeat_set(*p)) goto exited;
        ip++;
        QOR_NEXT();
    L_walk_next:
        stack::keep();
        walk_next(*p, ip);
        QOR_NEXT();
    L_loop_close:
        close_loop(*p);
        ip++;
        QOR_NEXT();
    L_control_end:
        if (!control_end(*p)) goto exited;
        ip++;
        QOR_NEXT();
    L_exit_body:
        if (body_ && !trace::state.on) [[likely]] return end_body(*p);
        if (!invoke(*p)) goto exited;
        after_code(p->end);
        ip++;
        QOR_NEXT();
    L_jump_loop:
        if (loops_ > 0 && !trace::state.on) [[likely]] {
            loop_exit(*p, ip);
            QOR_NEXT();
        }
        if (!invoke(*p)) goto exited;
        after_code(p->end);
        ip++;
        QOR_NEXT();
    L_paren_enter:
        if (p->fast != 0 && paren_value_now(*p, ip)) QOR_NEXT();
        if (!enter_paren(*p, ip)) goto exited;
        QOR_NEXT();
    L_paren_leave:
        if (!leave_paren(*p)) goto exited;
        ip++;
        QOR_NEXT();
    L_while_fast:
        // A condition it cannot test runs; the body follows a true one.
        if (const uint32_t to = while_now(ip); to != untested) [[likely]] {
            ip = to;
            if (ins[ip].code == Code::enter) goto L_enter;
            QOR_NEXT();
        }
        ip++;
        goto L_enter;
    L_pick_open:
        if (!open_pick(*p, ip)) goto exited;
        QOR_NEXT();
    L_pick:
        // A Ctrl-C halt is taken between the block's expressions, as between any block's.
        if (internal::halt_requested()) [[unlikely]] goto exited;
        *result_ = stack::data.top[-1];
        stack::data.top = result_ + 1;
        if (static_cast<control::Shape>(p->fast) == control::Shape::case_) [[unlikely]]
            ip = case_test(ip);
        else
            ip = decided(*p, *result_) ? end_ip_ : ip + 1;
        if (ins[ip].code == Code::pick_leave) goto L_pick_leave;
        QOR_NEXT();
    L_pick_leave:
        leave_pick();
        ip++;
        QOR_NEXT();
    L_assign_op:
        if (assign_now(p)) [[likely]] {
            ip += fused_width(p);
            QOR_NEXT();
        }
        goto L_word;
    L_case_enter:
        // A block whose one statement runs no code gives the case's value at once.
        if (ins[ip + 1].fast != 0 && case_value_now(ip)) QOR_NEXT();
        end_conditions();
        ip++;
        goto L_enter;
    L_case_leave:
        if (!leave()) goto exited;
        ip = p->aux;
        QOR_NEXT();
    L_statement_op:
        if (Cell out; operate_pair(own(), p, out)) [[likely]] {
            end_at_once(out, p[4 + p->test].pos);
            ip += fused_width(p);
            QOR_NEXT();
        }
        goto L_word;
off:
    if (p->code == Code::done) goto done;
    if (!step_off(ip)) goto exited;
    QOR_NEXT();
exited:
    // A break or continue that a loop laid out here catches goes on there.
    if (!caught(ip)) {
        if (owns_sweep()) [[unlikely]] drop_sweeps();
        return false;
    }
    QOR_NEXT();
#undef QOR_NEXT
done:
    return finish_off() && block_exit();
}

// A run of the block's form.
[[gnu::always_inline]] inline bool run_loop(Form& f, NodeId code, Cell* result, Cell& current, bool body) {
    Pin pin(f);
    counts.runs++;
    f.runs++;
    Loop loop(f, code, result, current, body);
    try {
        return loop.run();
    } catch (...) {
        loop.drop_sweeps();
        throw;
    }
}

}  // namespace detail

bool run_form(Form& f, NodeId code, Cell* result, Cell& current, bool body) {
    return detail::run_loop(f, code, result, current, body);
}

bool run_whole(Form& f, NodeId code, Cell* result, Cell& current) {
    return detail::Loop::whole_value(f, *result) || detail::run_loop(f, code, result, current, false);
}

}  // namespace qor::interpreter::compiled
