// The compiler of the compiled engine: lays out a block's cells as the instructions of
// compiled_form.h from the values its words hold now. What it reads there (which words call a
// function and with how many arguments, which hold operators) are predictions, each checked by a
// guard in the dispatch loop. An expression with no instruction of its own becomes the generic
// instruction over its predicted extent, and a wrong prediction only puts the run out of step (see
// compiled_form.h). A block whose extent cannot be predicted at all (a function value written into
// the code, calls nested too deep) runs on the walker whole.
#include <algorithm>
#include <vector>

#include "runtime/core/error_fire.h"
#include "runtime/datatypes/arg_cache.h"
#include "runtime/datatypes/native.h"
#include "runtime/datatypes/registry.h"
#include "runtime/datatypes/routine.h"
#include "runtime/eval/compiled_call.h"
#include "runtime/eval/compiled_form.h"
#include "runtime/eval/control_table.h"
#include "runtime/eval/fast_paths.h"
#include "runtime/eval/interpreter_internal.h"
#include "runtime/eval/path_routes.h"
#include "runtime/memory/series.h"
#include "runtime/words/context.h"
#include "runtime/words/symbol.h"

namespace qor::interpreter::compiled {

namespace {

using datatype::Evaluation;
using internal::bound_value;
using internal::is_callable;
using internal::is_data;

inline uint32_t cache_length(NodeId cache) { return series::buffer(cache)->length(); }
inline Cell cache_at(NodeId cache, uint32_t i) { return series::buffer(cache)->cells()[i]; }

class Compiler {
public:
    explicit Compiler(Form& f) : f_(f), node_(f.node), length_(f.length) {}

    void block() {
        f_.own = Segment{f_.node, f_.start, f_.length, false};
        statements(f_.start);
        if (!ok_) {
            f_.code.clear();
            f_.inlined.clear();
            f_.walker = true;
            return;
        }
        const OneStatement whole = one_statement(0);
        f_.whole = whole_shape(whole) ? whole : OneStatement::none;
    }

private:
    Form& f_;
    NodeId node_;      // the block of the segment being compiled
    uint32_t length_;  // its length
    bool ok_ = true;
    uint32_t depth_ = 0;
    uint32_t nesting_ = 0;  // segments laid out inline around the one being compiled

    [[nodiscard]] Cell at(uint32_t pos) const { return series::buffer(node_)->cells()[pos]; }

    // The statements of the segment from `q`, each ending in its end_expr.
    void statements(uint32_t q) {
        while (q < length_ && ok_) {
            const uint32_t first = here();
            q = expr(q, Role::statement, true, 0, unset_cell);
            if (!ok_) break;
            fuse_assign(first);
            Ins end = make(Code::end_expr, q);
            end.look = f_.code[first].plain_close ? 0 : 1;
            emit(end);
        }
    }
    [[nodiscard]] uint32_t here() const { return static_cast<uint32_t>(f_.code.size()); }
    // A statement `word: word op operand` or `word op operand` just laid out from `first`: its word
    // instruction becomes an assign_op or a statement_op (`test` 1 when a chain_end follows the apply).
    void fuse_assign(uint32_t first) {
        Ins* const x = f_.code.data() + first;
        if (here() < first + 4 || !operation_head(x)) return;
        const uint32_t chained = here() > first + 4 && x[4].code == Code::chain_end ? 1 : 0;
        const uint32_t n = here() - first - chained;
        if (n == 4) x[0].code = Code::statement_op;
        else if (n == 5 && x[4 + chained].code == Code::set_word) x[0].code = Code::assign_op;
        else return;
        x[0].test = static_cast<uint8_t>(chained);
    }
    // The types an argument's typeset entry admits, a bit per type id: its check is one shift.
    static uint64_t admitted(const Cell& entry) {
        return arg_cache::admitted(entry) & ((uint64_t{1} << type_table_size) - 1);
    }
    static Ins make(Code code, uint32_t pos) {
        Ins i{};
        i.code = code;
        i.pos = pos;
        // The instructions that read their word's value keep its cell.
        if (keeps_held(code)) i.held = Ins::Held{Ins::no_links, nullptr, 0};
        return i;
    }
    uint32_t emit(const Ins& i) {
        f_.code.push_back(i);
        return here() - 1;
    }

    // One expression at `pos` in its role; answers the position past it. The role goes on its first
    // instruction, where an enclosing expression that starts there marks it later and wins: nothing
    // of either has run when it starts.
    uint32_t expr(uint32_t pos, Role role, bool chain, uint32_t call_of, const Cell& entry) {
        const uint32_t first = here();
        bool setter = false;
        uint32_t q = primary(pos, setter);
        if (!ok_) return q;
        if (chain && !setter) q = operators(q);
        if (!ok_) return q;
        // A word before an operator whose operand is applied at once (its `index`): its read applies it.
        if (f_.code[first].code == Code::word && here() > first + 3 && f_.code[first + 1].code == Code::operator_ &&
            f_.code[first + 1].index != 0)
            f_.code[first].index = f_.code[first + 1].index;
        Ins& i = f_.code[first];
        // A set-word's expression ends at its value: no operator after it.
        if (setter) i.plain_close = true;
        i.role = role;
        i.skip = here();
        i.end = q;
        i.from = pos;
        i.call_of = call_of;
        i.entry = entry;
        return q;
    }

    // The operators after a value, left to right, each over one operand.
    uint32_t operators(uint32_t q) {
        std::vector<uint32_t> ops;
        while (q < length_) {
            const Cell w = at(q);
            if (type_of(w) != TypeId::word) break;
            const Cell* v = bound_value(w);
            if (!v || type_of(*v) != TypeId::op) break;
            const Cell fn = native::unwrap_op(*v);
            const int fast = internal::fast_code(fn);
            Ins op = make(Code::operator_, q);
            op.value = *v;
            op.word = w;
            op.fast = fast < 0 ? no_fast : static_cast<uint8_t>(fast);
            const uint32_t at_op = emit(op);
            ops.push_back(at_op);
            if (q + 1 >= length_) {
                // The walker reports the missing operand.
                q = q + 1;
                f_.code[at_op].fast = no_fast;
                break;
            }
            if (fast < 0 && infix_call(at_op, fn, q)) {
                if (!ok_) return q;
                continue;
            }
            q = expr(q + 1, Role::operand, false, 0, unset_cell);
            if (!ok_) return q;
            // An operand alone is applied at once (`index`): 1 a whole constant, 2 a word, 3 any other
            // constant (a char, a lit-word, a string...) when the operator has a fast path.
            const Ins& operand = f_.code[at_op + 1];
            if (here() == at_op + 2 && operand.code == Code::constant && type_of(operand.value) == TypeId::integer)
                f_.code[at_op].index = 1;
            else if (here() == at_op + 2 && operand.code == Code::word)
                f_.code[at_op].index = 2;
            else if (here() == at_op + 2 && operand.code == Code::constant && fast >= 0)
                f_.code[at_op].index = 3;
            Ins apply = make(Code::apply, q);
            apply.aux = at_op;
            apply.fast = f_.code[at_op].fast;
            apply.word = w;
            emit(apply);
        }
        // An operator's generic path runs the rest of the chain by the walker's look-ahead, then goes past it.
        for (uint32_t k : ops) {
            f_.code[k].skip = here();
            f_.code[k].end = q;
        }
        if (q < length_ && type_of(at(q)) == TypeId::word) {
            Ins check = make(Code::chain_end, q);
            check.word = at(q);
            emit(check);
        }
        return q;
    }

    // An operator with no fast path whose op is a function, native or action of two arguments, the
    // second evaluated: the operator at `at_op` becomes its call, laid out as Code::infix_call tells,
    // its operand after `q`. False, nothing laid out, for any other operator (its walker call runs it).
    bool infix_call(uint32_t at_op, const Cell& fn, uint32_t& q) {
        const TypeId t = type_of(fn);
        if (t != TypeId::function && t != TypeId::native && t != TypeId::action) return false;
        if (t == TypeId::native && control::shape(fn.w1) != control::Shape::none) return false;
        const NodeId cache = arg_cache::built(fn);
        if (cache == 0) {
            // The walker's call learns its arity, and the form is compiled again.
            f_.code[at_op].kind = 1;
            f_.unknown = true;
            return false;
        }
        if (depth_ >= max_depth) return false;
        const uint32_t n = cache_length(cache);
        const uint32_t mandatory = mandatory_count(cache, n);
        if (mandatory != 2 || arg_cache::kind_of(cache_at(cache, 1)) != arg_cache::Kind::evaluated) return false;
        Ins& open = f_.code[at_op];
        open.code = Code::infix_call;
        open.kind = t == TypeId::function ? 1 : 0;
        open.aux = depth_;
        depth_++;
        emit(arg_check(at_op, cache_at(cache, 0), false, q));
        const uint32_t operand = here();
        q = expr(q + 1, Role::operand, false, 0, unset_cell);
        if (!ok_) return true;
        // A function's operand, a constant or a word alone: the call may give its value at once (infix_now).
        const Code read = f_.code[operand].code;
        if (t == TypeId::function && here() == operand + 1 && (read == Code::constant || read == Code::word))
            f_.code[at_op].index = 1;
        emit(arg_check(at_op, cache_at(cache, 1), false, q));
        depth_--;
        emit(invoke_of(at_op, Code::invoke, cache, mandatory, q));
        return true;
    }

    uint32_t generic(uint32_t pos, uint32_t end) {
        emit(make(Code::generic, pos));
        return end;
    }

    // The generic instruction just laid out runs what was not known yet: once it has run, the form is
    // worth compiling again.
    void learn() {
        f_.code.back().kind = 1;
        f_.unknown = true;
    }

    // A path whose first word has no value or no cell yet (set further on in a block compiled at its
    // first run), or holds none (a function's local before its first set, which no path can step
    // into): its generic instruction learns.
    uint32_t unknown_head(const Cell& path, uint32_t end) {
        if (unknown(path)) learn();
        return end;
    }
    static bool unknown(const Cell& path) {
        if (path.w1 >= series::buffer(path.w2)->length()) return false;
        const Cell first = series::buffer(path.w2)->cells()[path.w1];
        if (type_of(first) != TypeId::word) return false;
        const Cell* slot = bound_value(first);
        return !slot || type_of(*slot) == TypeId::unset || type_of(*slot) == TypeId::none;
    }

    uint32_t primary(uint32_t pos, bool& setter) {
        const Cell v = at(pos);
        switch (datatype::evaluation(type_of(v))) {
            case Evaluation::paren: {
                const Cell block{to_int(TypeId::block), v.w1, v.w2, 0};
                if (inline_paren(block, pos)) return pos + 1;
                Ins p = make(Code::paren, pos);
                p.value = block;
                emit(p);
                return pos + 1;
            }
            case Evaluation::word: return word(pos, v);
            case Evaluation::set_word: {
                setter = true;
                if (pos + 1 >= length_) return generic(pos, pos + 1);  // the walker reports it
                const uint32_t first = here();
                const uint32_t q = expr(pos + 1, Role::value, true, 0, unset_cell);
                if (!ok_) return q;
                Ins s = make(Code::set_word, pos);
                s.word = v;
                s.end = q;
                s.look = f_.code[first].plain_close ? 0 : 1;
                emit(s);
                return q;
            }
            case Evaluation::set_path: {
                setter = true;
                if (pos + 1 >= length_) return generic(pos, pos + 1);
                // A path whose first word holds no value yet: the walker's step, which learns.
                const bool object = object_path(v, false);
                if (!object && unknown(v)) return unknown_head(v, generic(pos, measure(pos + 1, Role::value, true)));
                const uint32_t first = here();
                const uint32_t q = expr(pos + 1, Role::value, true, 0, unset_cell);
                if (!ok_) return q;
                const uint8_t look = f_.code[first].plain_close ? 0 : 1;
                if (!object && paren_path(pos, v, q, look)) return q;
                Ins s = object ? field(Code::set_field, pos, v) : make(Code::path_set, pos);
                s.value = v;
                if (!object) item_path(s, v);
                s.end = q;
                s.look = look;
                emit(s);
                return q;
            }
            case Evaluation::lit_word:
            case Evaluation::lit_path: {
                // A literal word or path evaluates to its word or path.
                Cell c = v;
                set_type_keep_flags(c, is_any_word(type_of(v)) ? TypeId::word : TypeId::path);
                clear_new_line(c);
                Ins k = make(Code::constant, pos);
                k.value = c;
                emit(k);
                return pos + 1;
            }
            case Evaluation::get_word: {
                Ins g = make(Code::get_word, pos);
                g.word = v;
                emit(g);
                return pos + 1;
            }
            case Evaluation::path: {
                const uint32_t end = path_end(pos, v);
                if (end == pos + 1 && object_path(v, true)) {
                    emit(field(Code::field, pos, v));
                    return end;
                }
                if (const uint32_t q = path_call(pos, v)) return q;
                if (const uint32_t q = method_call(pos, v)) return q;
                if (end == pos + 1 && paren_path(pos, v, end, 0)) return end;
                // A path the direct routes take while its word holds what it holds now.
                if (end == pos + 1 && path_routes::routed_head(v)) {
                    Ins r = make(Code::path_read, pos);
                    r.value = v;
                    item_path(r, v);
                    emit(r);
                    return end;
                }
                return unknown_head(v, generic(pos, end));
            }
            case Evaluation::issue:
            case Evaluation::get_path:
            case Evaluation::op: return generic(pos, pos + 1);
            case Evaluation::function:
                // A function value written into the code: its extent is its arity, which no guard watches.
                ok_ = false;
                return pos + 1;
            case Evaluation::itself: {
                Cell c = v;
                clear_new_line(c);
                Ins k = make(Code::constant, pos);
                k.value = c;
                emit(k);
                return pos + 1;
            }
        }
        error::unreachable();  // every evaluation is a case above
    }

    uint32_t word(uint32_t pos, const Cell& w) {
        const Cell* slot = bound_value(w);
        if (!slot) return generic(pos, pos + 1);  // the context layer answers, or reports
        const TypeId t = type_of(*slot);
        if (is_callable(t)) return call(pos, w, *slot);
        // A word with no value yet (set further on in a block compiled at its first run) or holding none
        // (a function's local before its first set) is read as data while it holds some; should it come
        // to hold a function, its fallback learns (kind 1).
        Ins i = make(is_data(t) || t == TypeId::unset ? Code::word : Code::generic, pos);
        i.word = w;
        if (t == TypeId::unset || t == TypeId::none) i.kind = 1;
        emit(i);
        return pos + 1;
    }

    // A refinement a path names: its entry in the argument cache and its ordinal among the refinements.
    struct Named {
        uint32_t entry;
        uint32_t ordinal;
    };
    static constexpr uint32_t max_named = 8;

    // The refinements the path names past its first `skip` cells, found in the cache from `from`.
    // False for more than max_named, or for a cell that is not a word or refinement naming a
    // refinement once (the walker's path step reports what is wrong).
    static bool named_refinements(NodeId cache, uint32_t from, const Cell& path, uint32_t skip, Named* named,
                                  uint32_t& count) {
        series::Buffer* b = series::buffer(path.w2);
        const uint32_t length = b->length();
        if (length - path.w1 - skip > max_named) return false;
        uint32_t given = 0;
        for (uint32_t k = path.w1 + skip; k < length; k++) {
            const Cell element = series::buffer(path.w2)->cells()[k];
            if (type_of(element) != TypeId::word && type_of(element) != TypeId::refinement) return false;
            Named n{};
            if (!internal::find_refinement(cache, from, element.w2, n.entry, n.ordinal)) return false;
            if (n.ordinal >= 32 || (given >> n.ordinal & 1)) return false;
            given |= 1u << n.ordinal;
            named[count++] = n;
        }
        return true;
    }

    // One argument of the call opened at `at_call` from `q`, of the cache entry `e`: fetched as its
    // kind says, then checked. False when the code ends before it.
    bool argument(uint32_t at_call, const Cell& e, uint32_t& q) {
        if (q >= length_) return false;
        const uint32_t first = here();
        if (arg_cache::kind_of(e) == arg_cache::Kind::evaluated) {
            q = expr(q, Role::argument, true, at_call, e);
            if (!ok_) return true;
        } else {
            // An unevaluated argument is its cell, a constant, except a literal argument's paren,
            // get-word or get-path, which the walker evaluates (literal_arg).
            const Cell v = at(q);
            const Evaluation how = datatype::evaluation(type_of(v));
            const bool evaluates = arg_cache::kind_of(e) == arg_cache::Kind::literal &&
                                   (how == Evaluation::paren || how == Evaluation::get_word ||
                                    how == Evaluation::get_path);
            Ins lit = make(evaluates ? Code::literal_arg : Code::constant, q);
            if (!evaluates) {
                lit.value = v;
                clear_new_line(lit.value);
            }
            lit.entry = e;
            lit.call_of = at_call;
            lit.role = Role::argument;
            lit.skip = here() + 1;
            lit.from = q;
            lit.end = q + 1;
            lit.plain_close = true;
            emit(lit);
            q++;
        }
        emit(arg_check(at_call, e, arg_cache::kind_of(e) == arg_cache::Kind::evaluated && !f_.code[first].plain_close,
                       q));
        // A constant the check right after it admits always passes: the constant skips the check.
        Ins& last = f_.code[here() - 2];
        if (here() - 2 == first && last.code == Code::constant && (f_.code.back().admits >> to_int(type_of(last.value)) & 1))
            last.kind = 1;
        return true;
    }

    // The check of the argument on top against the typeset entry `e` of the call opened at `at_call`;
    // `look`: out of step, the walker's look-ahead runs first.
    static Ins arg_check(uint32_t at_call, const Cell& e, bool look, uint32_t pos) {
        Ins check = make(Code::check_arg, pos);
        check.value = e;
        check.admits = admitted(e);
        check.aux = at_call;
        check.look = look ? 1 : 0;
        return check;
    }

    // How many arguments a call takes before its refinements.
    static uint32_t mandatory_count(NodeId cache, uint32_t n) {
        uint32_t mandatory = 0;
        while (mandatory < n && type_of(cache_at(cache, mandatory)) == TypeId::typeset) mandatory++;
        return mandatory;
    }

    // A native's refinement count, which its argument cache of `n` cells ends with (0 for others).
    static uint32_t native_refinement_count(NodeId cache, uint32_t n) {
        const Cell last = n > 0 ? cache_at(cache, n - 1) : unset_cell;
        return type_of(last) == TypeId::integer ? last.w2 : 0;
    }

    // The invoke (`code`) of the call opened at `at_call`, past its code at `q`: it keeps a native's
    // refinement count, and `locals` 1 when the frame holds refinement cells after the `mandatory`
    // arguments, for the invoke to push them.
    Ins invoke_of(uint32_t at_call, Code code, NodeId cache, uint32_t mandatory, uint32_t q) const {
        const uint32_t n = cache_length(cache);
        Ins run = make(code, q);
        run.aux = at_call;
        run.kind = f_.code[at_call].kind;
        run.end = q;
        run.count = native_refinement_count(cache, n);
        for (uint32_t j = mandatory; j < n; j++)
            if (type_of(cache_at(cache, j)) != TypeId::integer) run.locals = 1;
        return run;
    }

    // The call of `fn`, held by the word `w`, by the first word of `path`, or with `method` by the
    // field an object's word and the path's second cell name: the call opens, its mandatory arguments
    // are fetched and checked, then those of the refinements the path names, in its order; every other
    // refinement is off. Answers 0 for a path call the instructions cannot make.
    uint32_t call(uint32_t pos, const Cell& w, const Cell& fn, const Cell* path = nullptr, bool method = false) {
        const NodeId cache = arg_cache::built(fn);
        if (cache == 0 || depth_ >= max_depth) {
            if (path && cache != 0) return 0;
            // Arity not known yet (a function not called yet): the walker runs the call and the rest
            // of the block, and the form is compiled again once it has learnt the arity. Nested too
            // deep, the block runs on the walker whole.
            if (depth_ >= max_depth) ok_ = false;
            const uint32_t q = generic(pos, cache == 0 ? length_ : pos + 1);
            if (cache == 0) learn();
            return q;
        }
        const uint32_t n = cache_length(cache);
        const uint32_t mandatory = mandatory_count(cache, n);
        Named named[max_named];
        uint32_t named_count = 0;
        if (path && (type_of(fn) == TypeId::routine ||
                     !named_refinements(cache, mandatory, *path, method ? 2 : 1, named, named_count)))
            return 0;
        const bool function = type_of(fn) == TypeId::function;
        Ins open = make(Code::call, pos);
        open.value = fn;
        open.word = w;
        open.kind = function ? (method ? 2 : 1) : 0;
        open.aux = depth_;
        if (path) {
            // The path is a series: the call compares its cells with these.
            series::Buffer* b = series::buffer(path->w2);
            open.refs = static_cast<uint32_t>(f_.cells.size());
            open.count = b->length() - path->w1;
            f_.cells.push_back(*path);
            for (uint32_t k = path->w1; k < b->length(); k++) f_.cells.push_back(series::buffer(path->w2)->cells()[k]);
        }
        const uint32_t at_call = emit(open);
        depth_++;
        uint32_t q = pos + 1;
        // The walker reports a missing argument (or fills it). An argument's call of unknown arity
        // leaves the rest of the block to the walker, and so the call too: its generic learns.
        const bool unknown_before = f_.unknown;
        const auto missing = [&] {
            f_.code.resize(at_call);
            depth_--;
            const uint32_t end = generic(pos, length_);
            if (f_.unknown && !unknown_before) learn();
            return end;
        };
        Args args;
        for (uint32_t i = 0; i < mandatory; i++) {
            if (i < max_args) {
                args.pos[i] = q;
                args.first[i] = here();
            }
            if (!argument(at_call, cache_at(cache, i), q)) return missing();
            if (!ok_) return q;
        }
        args.count = mandatory;
        if (function && named_count > 0) {
            Ins refine = make(Code::refine, q);
            refine.aux = at_call;
            refine.refs = static_cast<uint32_t>(f_.slots.size());
            refine.count = named_count;
            for (uint32_t r = 0; r < named_count; r++) f_.slots.push_back(static_cast<int32_t>(named[r].entry));
            emit(refine);
        }
        // A native's refinement given starts its arguments at this offset of its frame.
        int32_t offsets[32];
        for (int32_t& o : offsets) o = -1;
        uint32_t pushed = mandatory;
        for (uint32_t r = 0; r < named_count; r++) {
            offsets[named[r].ordinal] = static_cast<int32_t>(pushed);
            for (uint32_t j = named[r].entry + 1; j < n && type_of(cache_at(cache, j)) == TypeId::typeset; j++) {
                if (!argument(at_call, cache_at(cache, j), q)) return missing();
                if (!ok_) return q;
                if (function) {
                    Ins place = make(Code::place, q);
                    place.aux = at_call;
                    place.index = j;
                    emit(place);
                } else {
                    pushed++;
                }
            }
        }
        const uint32_t native_refinements = native_refinement_count(cache, n);
        Code invoke = Code::invoke;
        uint8_t exit_shape = 0;
        if (!path && type_of(fn) == TypeId::native) {
            const control::Shape shape = control::shape(fn.w1);
            if (shape != control::Shape::none && inline_control(shape, at_call, args, q, native_refinements)) {
                depth_--;
                return q;
            }
            exit_shape = static_cast<uint8_t>(shape);
            if (shape == control::Shape::return_ || shape == control::Shape::exit) invoke = Code::exit_body;
            if (shape == control::Shape::break_ || shape == control::Shape::continue_) invoke = Code::jump_loop;
        }
        depth_--;
        Ins run = invoke_of(at_call, invoke, cache, mandatory, q);
        run.fast = exit_shape;
        if (const fast::ActionPath fast_path = fast::action_path(fn);
            !path && named_count == 0 && fast_path != fast::ActionPath::none) {
            run.code = Code::invoke_path;
            run.index = static_cast<uint32_t>(fast_path);
        }
        // When the path names refinements, the refine instruction pushes the frame's refinement cells.
        const bool refinements = run.locals != 0;
        if (function && named_count > 0) run.locals = 0;
        if (!function && named_count > 0) {
            run.refs = static_cast<uint32_t>(f_.slots.size());
            const uint32_t given = run.count < 32 ? run.count : 32;
            for (uint32_t r = 0; r < given; r++) f_.slots.push_back(offsets[r]);
        }
        if (type_of(fn) == TypeId::routine && (refinements || run.count != 0)) {
            // A routine keeps its refinements in its frame: only one that has none gets an instruction.
            f_.code.resize(at_call);
            return generic(pos, q);
        }
        const uint32_t at_run = emit(run);
        if (method) f_.code[at_call].locals = at_run;
        // An action's or function's call over words alone and constants: its call instruction may give
        // its value at once (its invoke in `index`; a method's in `locals`, noted by its `fast`; an
        // action's `fast` notes an argument that nested_read reads).
        if ((run.code == Code::invoke_path && action_call(f_.code.data() + at_call, at_run - at_call + 2)) ||
            (run.code == Code::invoke && function_call(f_.code.data() + at_call, at_run - at_call + 2))) {
            if (method) f_.code[at_call].fast = 1;
            else f_.code[at_call].index = at_run;
            // The arguments nested_read took are the calls and operators among them.
            if (run.code == Code::invoke_path)
                f_.code[at_call].fast = std::any_of(f_.code.data() + at_call + 1, f_.code.data() + at_run, [](const Ins& i) {
                    return i.code == Code::call || i.code == Code::operator_;
                });
        }
        if (type_of(fn) == TypeId::routine && !path) mark_type_test(at_call, at_run, fn);
        return q;
    }

    // A datatype test (a routine registered with the type it tests) over a word alone, with or
    // without the argument's check before its invoke: its call becomes a type_test.
    void mark_type_test(uint32_t at_call, uint32_t at_run, const Cell& fn) {
        const int type = routine::tested_type(routine::code_number(fn));
        const Ins* x = f_.code.data() + at_call + 1;
        if (type < 0 || x[0].code != Code::word || x[0].index != 0) return;
        if (at_run != at_call + 2 && !(at_run == at_call + 3 && x[1].code == Code::check_arg)) return;
        Ins& call = f_.code[at_call];
        call.code = Code::type_test;
        call.index = static_cast<uint32_t>(type);
        call.locals = at_run;
    }

    // The arguments of a call as compiled: where each starts in the code, and its first instruction.
    static constexpr uint32_t max_args = 3;
    struct Args {
        uint32_t pos[max_args] = {};
        uint32_t first[max_args] = {};
        uint32_t count = 0;
    };

    // Argument `k` of the call when it is a literal block alone (no operator after it) that may be
    // laid out inline; else a cell of no block type.
    [[nodiscard]] Cell literal_block(const Args& args, uint32_t k) const {
        if (k >= args.count) return unset_cell;
        const Ins& first = f_.code[args.first[k]];
        const Cell v = at(args.pos[k]);
        if (type_of(v) != TypeId::block || first.code != Code::constant || first.end != args.pos[k] + 1) return unset_cell;
        return inlinable(v) ? v : unset_cell;
    }

    // Whether a block may be laid out inline: not the form's own block nor one it already lays out
    // (those are left to their calls), and at most max_inline_cells long.
    [[nodiscard]] bool inlinable(const Cell& v) const {
        if (f_.own.node == v.w2) return false;
        for (const Segment& s : f_.inlined)
            if (s.node == v.w2) return false;
        return series::buffer(v.w2)->length() <= max_inline_cells + v.w1;
    }

    static constexpr uint32_t max_inline_cells = 1024;
    static constexpr size_t max_inline_code = 16384;

    // One block laid out inline: its enter, its statements, its leave. False when a statement cannot
    // be compiled (the caller takes all back).
    bool segment(const Cell& block) {
        return segment(block, [this](uint32_t q) { statements(q); });
    }
    // The same with the block's statements laid out by `lay`, given the position of the first.
    template <class Lay>
    bool segment(const Cell& block, Lay&& lay) {
        const NodeId node = node_;
        const uint32_t length = length_;
        node_ = block.w2;
        length_ = series::buffer(block.w2)->length();
        const uint32_t seg = f_.segment_count();
        f_.inlined.push_back(Segment{node_, block.w1, length_, false});
        Ins enter = make(Code::enter, block.w1);
        enter.value = block;
        clear_new_line(enter.value);
        enter.aux = seg;
        const uint32_t at_enter = emit(enter);
        nesting_++;
        lay(block.w1);
        nesting_--;
        f_.code[at_enter].fast = static_cast<uint8_t>(one_statement(at_enter + 1));
        f_.code[at_enter].kind = all_fused(at_enter + 1) ? 1 : 0;
        emit(make(Code::leave, length_));
        f_.code[at_enter].skip = here();
        node_ = node;
        length_ = length;
        return ok_;
    }

    // Whether the instructions from `first` to the end are one statement or more, each running no
    // code alone (fused_width).
    [[nodiscard]] bool all_fused(uint32_t first) const {
        uint32_t k = first;
        while (k < here()) {
            const uint32_t width = fused_width(f_.code.data() + k);
            if (width == 0) return false;
            k += width;
        }
        return k == here() && k > first;
    }

    // Whether the instructions at `x` start with a word, its operator (with a fast path) over a whole
    // constant or a word alone, the operand and the apply.
    [[nodiscard]] static bool operation_head(const Ins* x) {
        return x[0].code == Code::word && (x[0].index == 1 || x[0].index == 2) && x[1].code == Code::operator_ &&
               x[1].fast != no_fast && x[3].code == Code::apply;
    }

    // The same from a whole constant (`3 * x + 1`).
    [[nodiscard]] static bool constant_head(const Ins* x) {
        return x[0].code == Code::constant && type_of(x[0].value) == TypeId::integer && x[1].code == Code::operator_ &&
               (x[1].index == 1 || x[1].index == 2) && x[1].fast != no_fast && x[3].code == Code::apply;
    }

    // Whether the `n` instructions at `x` are a statement of two operators or more: an operation_head
    // (not fused) or a constant_head, then each next operator over a whole constant or a word alone,
    // then one more instruction (the end_expr, or a set_word).
    [[nodiscard]] static bool chained(const Ins* x, uint32_t n) {
        if (n < 8 || (n - 5) % 3 != 0 || !(operation_head(x) || constant_head(x))) return false;
        for (uint32_t k = 4; k + 1 < n; k += 3)
            if (!next_operator(x + k)) return false;
        return true;
    }

    // An operator at `op` after the first, over a whole constant or a word alone, then its apply.
    [[nodiscard]] static bool next_operator(const Ins* op) {
        return op->code == Code::operator_ && op->fast != no_fast && (op->index == 1 || op->index == 2) &&
               op[2].code == Code::apply;
    }

    // Whether the `n` instructions from `x`, an end_expr last, are a call of an action named by a
    // word, whose invoke keeps its fast path, over words alone and constants (standing_args).
    [[nodiscard]] bool action_call(const Ins* x, uint32_t n) const {
        if (n < 5 || x[0].code != Code::call || x[0].kind != 0 || x[0].test != 0 || x[0].refs != Ins::no_refs ||
            x[n - 2].code != Code::invoke_path)
            return false;
        return standing_args(x, n);
    }

    // The same for a function's call with no refinement named, by a word or as a method by a path of
    // two words; here no argument at all also fits.
    [[nodiscard]] bool function_call(const Ins* x, uint32_t n) const {
        const bool plain = x[0].kind == 1 ? x[0].refs == Ins::no_refs : x[0].kind == 2 && x[0].count == 2;
        if (x[0].code != Code::call || !plain || x[0].test != 0 || x[n - 2].code != Code::invoke ||
            x[n - 2].kind != x[0].kind)
            return false;
        return standing_args(x, n, false);
    }

    // Whether the arguments of a call (its `n` instructions through its invoke and one more) are words
    // alone and constants, or (`nested`, an action's) calls that only read and operators over a word
    // (nested_read) too, each then its check (a check for an operator after it first).
    [[nodiscard]] bool standing_args(const Ins* x, uint32_t n, bool nested = true) const {
        uint32_t k = 1;
        while (k < n - 2) {
            if (const uint32_t past = nested ? nested_read(x + k) : 0; past != 0) {
                k += past;
            } else {
                const bool alone = x[k].code == Code::constant || (x[k].code == Code::word && x[k].index == 0);
                if (!alone) return false;
                k++;
            }
            if (x[k].code == Code::chain_end) k++;
            if (x[k++].code != Code::check_arg) return false;
        }
        return k == n - 2;
    }

    // The instructions of an argument valued at once as its caller's arguments are read, with nothing
    // to undo when the caller's value cannot be had at once: a call of an action whose fast path only
    // reads, over words alone, constants and such arguments in turn (`not tail? s`, `length? next s`),
    // operators from a word, each over a whole constant or a word alone (`append b n * 2`), or an
    // if, unless or either whose blocks only read (branch_read). 0 for any other argument.
    [[nodiscard]] uint32_t nested_read(const Ins* x) const {
        if (operation_head(x)) {
            uint32_t k = 4;
            while (next_operator(x + k)) k += 3;
            return k;
        }
        if (const uint32_t past = branch_read(x); past != 0) return past;
        if (x->code != Code::call || x->kind != 0 || x->test != 0 || x->index == 0) return 0;
        const Ins& run = f_.code[x->index];
        if (run.code != Code::invoke_path || !fast::only_reads(static_cast<fast::ActionPath>(run.index))) return 0;
        return x->index - static_cast<uint32_t>(x - f_.code.data()) + 1;
    }

    // The instructions of an argument that is an if's, unless's or either's call testing its condition
    // at once, each of whose blocks is a constant, a word alone or operators over words alone and
    // constants (read at once, with nothing to undo); 0 for any other.
    [[nodiscard]] uint32_t branch_read(const Ins* x) const {
        if (x->code != Code::call || x->kind != 0 || x->test != 1) return 0;
        const Ins& head = f_.code[x->index];
        const auto shape = static_cast<control::Shape>(head.fast);
        if (head.code != Code::branch ||
            (shape != control::Shape::if_ && shape != control::Shape::unless && shape != control::Shape::either))
            return 0;
        const auto reads = [](const Ins& enter) {
            const auto one = static_cast<OneStatement>(enter.fast);
            return enter.code == Code::enter &&
                   (one == OneStatement::constant || one == OneStatement::word || one == OneStatement::operation);
        };
        if (!reads(f_.code[x->index + 1]) || (shape == control::Shape::either && !reads(f_.code[head.aux]))) return 0;
        return head.skip - static_cast<uint32_t>(x - f_.code.data());
    }

    // What the instructions from `first` to the end are as one statement
    // that runs no code while its guards hold (an enter's `fast`).
    [[nodiscard]] OneStatement one_statement(uint32_t first) const {
        using enum OneStatement;
        const Ins* x = f_.code.data() + first;
        const uint32_t n = here() - first;
        if (n < 2 || x[n - 1].code != Code::end_expr) return none;
        const auto alone = [](const Ins& i) {
            return i.code == Code::constant ? constant : i.code == Code::word && i.index == 0 ? word : none;
        };
        if (n == 2) return alone(x[0]);
        if (n == 3 && x[1].code == Code::set_word && alone(x[0]) != none)
            return alone(x[0]) == constant ? set_constant : set_word;
        if ((n == 5 && x[0].code == Code::statement_op) || chained(x, n)) return operation;
        if (n == 6 && x[0].code == Code::assign_op) return assignment;
        if (x[n - 2].code == Code::set_word && chained(x, n - 1)) return set_operation;
        // An action that may allocate is valued at once by the dispatch loop's call alone.
        if (action_call(x, n) && !fast::allocates(static_cast<fast::ActionPath>(x[n - 2].index))) return action;
        if (x[0].kind == 1 && function_call(x, n)) return call;
        if (n == 7 && alone(x[0]) != none && x[1].code == Code::infix_call && x[1].index != 0) return infix;
        if (x[0].code != Code::call || x[n - 2].code != Code::exit_body) return none;
        const auto shape = static_cast<control::Shape>(x[n - 2].fast);
        if (n == 3) return shape == control::Shape::exit ? exit : none;
        if (shape != control::Shape::return_ || x[n - 3].code != Code::check_arg) return none;
        const bool operated = n == 8 && x[1].code == Code::word && (x[1].index == 1 || x[1].index == 2) &&
                              x[2].code == Code::operator_ && x[2].fast != no_fast && x[4].code == Code::apply;
        return (n == 5 && alone(x[1]) != none) || operated ? exit : none;
    }

    // How far the form is laid out, so a layout that cannot finish is taken back whole.
    struct Mark {
        size_t code, segments, cells, slots;
        uint32_t depth;
    };
    [[nodiscard]] Mark mark() const {
        return {f_.code.size(), f_.inlined.size(), f_.cells.size(), f_.slots.size(), depth_};
    }
    // Takes back everything laid out since the mark; compiling goes on.
    void roll_back(const Mark& m) {
        f_.code.resize(m.code);
        f_.inlined.resize(m.segments);
        f_.cells.resize(m.cells);
        f_.slots.resize(m.slots);
        depth_ = m.depth;
        ok_ = true;
    }

    // A paren laid out inline as a segment whose value stays on top, as its evaluation leaves it.
    // False, nothing laid out, when it takes the paren instruction (nested too deep, too long, the
    // form's own block or one it already lays out, or a statement that cannot be compiled).
    bool inline_paren(const Cell& block, uint32_t pos) {
        if (nesting_ >= max_nesting || f_.code.size() > max_inline_code) return false;
        if (series::buffer(block.w2)->length() > max_inline_cells + block.w1) return false;
        if (f_.own.node == block.w2) return false;
        for (const Segment& s : f_.inlined)
            if (s.node == block.w2) return false;
        const Mark before = mark();
        const uint32_t at_enter = here();
        if (!segment(block)) {
            roll_back(before);
            return false;
        }
        Ins& enter = f_.code[at_enter];
        enter.code = Code::paren_enter;
        enter.locals = enter.skip;
        Ins& leave = f_.code.back();
        leave.code = Code::paren_leave;
        leave.end = pos + 1;
        return true;
    }

    // A control native whose blocks are literal blocks: its blocks laid out inline (compiled_form.h)
    // in place of its invoke. False, nothing laid out, when it takes the plain call.
    bool inline_control(control::Shape shape, uint32_t at_call, const Args& args, uint32_t end, uint32_t refinements) {
        using control::Shape;
        uint32_t arity = 2;
        uint32_t blocks[2] = {1, ~0u};  // which arguments are the blocks
        switch (shape) {
            case Shape::either: arity = 3; blocks[1] = 2; break;
            case Shape::while_: blocks[0] = 0; blocks[1] = 1; break;
            case Shape::until: arity = 1; blocks[0] = 0; break;
            case Shape::repeat:
            case Shape::foreach_:
            case Shape::remove_each: arity = 3; blocks[0] = 2; break;
            case Shape::any_:
            case Shape::all_:
            case Shape::case_: arity = 1; blocks[0] = 0; break;
            case Shape::if_:
            case Shape::unless:
            case Shape::loop:
            case Shape::forall_:
            case Shape::switch_: break;
            default: return false;
        }
        if (args.count != arity || nesting_ >= max_nesting || depth_ + 4 >= max_depth) return false;
        if (f_.code.size() > max_inline_code) return false;
        Cell block[2] = {literal_block(args, blocks[0]), unset_cell};
        if (type_of(block[0]) != TypeId::block) return false;
        if (blocks[1] != ~0u) {
            block[1] = literal_block(args, blocks[1]);
            if (type_of(block[1]) != TypeId::block) return false;
        }
        const bool pick = shape == Shape::any_ || shape == Shape::all_ || shape == Shape::case_;
        // An empty block has no statement to decide its value: its call gives it.
        if (pick && block[0].w1 >= series::buffer(block[0].w2)->length()) return false;
        const Mark before = mark();
        const bool laid = shape == Shape::switch_ ? lay_out_switch(at_call, block[0], end, refinements)
                          : pick             ? lay_out_pick(shape, at_call, block[0], end, refinements)
                                             : lay_out(shape, at_call, block, end, refinements);
        if (!laid) {
            roll_back(before);
            return false;
        }
        if (shape == Shape::if_ || shape == Shape::unless || shape == Shape::either)
            mark_test(at_call, args.first[0], static_cast<uint32_t>(before.code));
        return true;
    }

    // Whether the instructions at `x` (from `first`) are a comparison that compared_now answers: the
    // word, the operator, the operand and the apply. The operand is an integer, char or word constant
    // (a lit-word written) or another word; an item's path may stand for the first word, and so may an
    // integer or char constant before a word (`if 0 < n [...]`).
    [[nodiscard]] static bool comparison(const Ins* x, uint32_t first) {
        if (x[0].code != Code::word && !item_read(x[0]) && !constant_left(x)) return false;
        const TypeId constant = type_of(x[2].value);
        // The operand's kind, as the operator's `index` tells.
        const bool whole = x[1].index == 1,
                   standing = x[1].index == 3 && (constant == TypeId::char_ || constant == TypeId::word);
        const bool word = x[1].index == 2;
        return (whole || standing || word) && x[1].code == Code::operator_ && x[1].fast >= 8 && x[1].fast != no_fast &&
               x[1].skip == first + 4 && x[2].code == (word ? Code::word : Code::constant) && x[3].code == Code::apply;
    }

    // The instructions through its check of a condition at `x` (of the `n` before its call's branch)
    // that is a `chained` statement (`i % 3 = 0`); 0 for any other.
    [[nodiscard]] static uint32_t chained_condition(const Ins* x, uint32_t n) {
        uint32_t k = 4;
        while (k + 3 < n && x[k].code == Code::operator_) k += 3;
        return k > 4 && x[k].code == Code::check_arg && chained(x, k + 1) ? k + 1 : 0;
    }

    // The instructions through its check of a condition at `x` (from `first`, of the `n` before its
    // call's branch) of the shape Condition::valued; 0 for any other. A function's call over words
    // alone and constants keeps its invoke in `index`; an op made of a function over a constant or a
    // word alone is laid out as its call, then its operand, their checks and its invoke.
    [[nodiscard]] static uint32_t valued_condition(const Ins* x, uint32_t first, uint32_t n) {
        uint32_t k = 0;
        if (x[0].code == Code::call && x[0].kind == 1 && x[0].test == 0 && x[0].index > first) {
            k = x[0].index - first + 1;
        } else if ((x[0].code == Code::constant || (x[0].code == Code::word && x[0].index == 0)) && n > 6 &&
                   x[1].code == Code::infix_call && x[1].kind == 1 && x[1].index != 0 && x[5].code == Code::invoke) {
            k = 6;
            while (k + 3 < n && x[k].code == Code::operator_ && x[k].fast != no_fast &&
                   (x[k].index == 1 || x[k].index == 2) && x[k + 2].code == Code::apply)
                k += 3;
        }
        return k != 0 && k < n && x[k].code == Code::check_arg ? k + 1 : 0;
    }

    // A path_read of an item (item_path), which a comparison may read in place of a word.
    [[nodiscard]] static bool item_read(const Ins& i) { return i.code == Code::path_read && i.index != 0; }

    // An integer or char constant compared with a word after it.
    [[nodiscard]] static bool constant_left(const Ins* x) {
        const TypeId t = type_of(x[0].value);
        return x[0].code == Code::constant && x[1].index == 2 && (t == TypeId::integer || t == TypeId::char_);
    }

    // An if, unless or either whose condition is of a shape Condition names (`if n < 2 [...]`,
    // `if block? v [...]`, `if all [n > 0 found] [...]`): its call instruction tests it before the call
    // opens, the shape in `condition` and the head of its branch in `index`, so that an if's or
    // unless's branch not taken opens no frame. `test` is 2 when a word follows the last block, else 1.
    void mark_test(uint32_t at_call, uint32_t first, uint32_t at_head) {
        const Ins* x = f_.code.data() + first;
        if (first != at_call + 1) return;
        uint32_t blocks_at = first + 2;
        Condition condition = Condition::word;
        if (x[0].code == Code::type_test) {
            // A datatype test: its word, its invoke, then the condition's check.
            if (f_.code[x[0].locals + 1].code != Code::check_arg) return;
            blocks_at = x[0].locals + 2;
            condition = Condition::type_test;
        } else if (valued_picks(x[0])) {
            // An any or all whose conditions are all tested at once: its instructions through its end,
            // then the condition's check.
            const uint32_t past = f_.code[x[0].index].skip;
            if (f_.code[past].code != Code::check_arg) return;
            blocks_at = past + 1;
            condition = Condition::picks;
        } else if (x[0].code == Code::call) {
            // An action's call: its arguments, its invoke, then the condition's check.
            if (x[0].kind != 0 || x[0].test != 0 || x[0].index == 0 ||
                f_.code[x[0].index].code != Code::invoke_path || f_.code[x[0].index + 1].code != Code::check_arg)
                return;
            blocks_at = x[0].index + 2;
            condition = Condition::action;
        } else if (const uint32_t n = chained_condition(x, at_head - first); n != 0) {
            blocks_at = first + n;
            condition = Condition::chain;
        } else if (const uint32_t v = valued_condition(x, first, at_head - first); v != 0) {
            blocks_at = first + v;
            condition = Condition::valued;
        } else if (x[0].code != Code::word || x[0].index != 0 || x[1].code != Code::check_arg) {
            if (!comparison(x, first) || x[4].code != Code::check_arg) return;
            blocks_at = first + 5;
            condition = item_read(x[0]) || constant_left(x) ? Condition::item : Condition::comparison;
        }
        // Then its blocks, each a constant and its check; the last alone may have a word after it,
        // and then the check for an operator between them.
        uint8_t test = 1;
        for (uint32_t k = blocks_at; k < at_head; k++) {
            if (f_.code[k].code != Code::constant) return;
            if (f_.code[k + 1].code == Code::chain_end) {
                if (k + 3 != at_head) return;
                test = 2;
                k++;
            }
            if (f_.code[++k].code != Code::check_arg) return;
        }
        f_.code[at_call].test = test;
        f_.code[at_call].condition = condition;
        f_.code[at_call].index = at_head;
    }

    // A while's condition laid out at `at_fast` + 1 up to its test at `at_test`: when it is a word
    // alone (`while [true]`, `kind` 1), one comparison of a word with a whole constant or another
    // word, a `chained` statement (`while [d * d <= n]`, `kind` 2) or a call of an action whose fast
    // path only reads over words, constants and such calls (`while [not tail? s]`, `kind` 3), the
    // while_fast before it tests it at once and goes on to the body after the test; otherwise it
    // becomes a jump to the condition.
    void fast_condition(uint32_t at_fast, uint32_t at_test) {
        const Ins* x = f_.code.data() + at_fast + 1;
        // The operand: a whole constant (index 1) or a word (index 2).
        const bool word = x[1].index == 2;
        const bool alone = at_test == at_fast + 5 && x[0].code == Code::enter && x[1].code == Code::word &&
                           x[1].index == 0 && x[2].code == Code::end_expr && x[3].code == Code::leave;
        const bool fits = alone || (at_test == at_fast + 8 && x[0].code == Code::enter &&
                          (x[1].code == Code::word || x[1].code == Code::statement_op) &&
                          (x[1].index == 1 || word) && x[2].code == Code::operator_ && x[2].index == x[1].index &&
                          x[2].fast >= 8 && x[2].fast != no_fast && x[3].code == (word ? Code::word : Code::constant) &&
                          x[4].code == Code::apply && x[5].code == Code::end_expr && x[6].code == Code::leave);
        const bool chain = at_test > at_fast + 10 && x[0].code == Code::enter && f_.code[at_test - 1].code == Code::leave &&
                           f_.code[at_test - 2].code == Code::end_expr && chained(x + 1, at_test - at_fast - 3);
        const uint32_t read = x[0].code == Code::enter ? nested_read(x + 1) : 0;
        const bool action = read != 0 && at_test == at_fast + read + 4 && action_call(x + 1, read + 1);
        Ins& fast = f_.code[at_fast];
        fast.kind = alone ? 1 : chain ? 2 : action ? 3 : 0;
        if (!fits && !chain && !action) {
            fast.code = Code::jump;
            fast.aux = at_fast + 1;
            return;
        }
        fast.aux = at_test + 1;
    }

    // The instructions of an inline control native after its arguments.
    bool lay_out(control::Shape shape, uint32_t at_call, const Cell* block, uint32_t end, uint32_t refinements) {
        using control::Shape;
        const bool loop = control::is_loop(shape);
        Ins head = make(loop ? Code::loop_open : Code::branch, end);
        head.fast = static_cast<uint8_t>(shape);
        head.call_of = at_call;
        head.count = refinements;
        head.end = end;
        head.index = ~0u;
        const uint32_t at_head = emit(head);
        uint32_t at_jump = 0, at_next = 0, at_test = 0, top = here();
        uint32_t at_fast = 0;
        if (shape == Shape::while_) {
            f_.code[at_head].index = f_.segment_count();
            at_fast = emit(make(Code::while_fast, end));
            if (!segment(block[0])) return false;
            at_test = emit(make(Code::while_test, end));
            if (!segment(block[1])) return false;
            fast_condition(at_fast, at_test);
        } else {
            if (shape == Shape::repeat || shape == Shape::foreach_ || shape == Shape::remove_each) {
                // A remove-each's words are set as a foreach's, from a frame laid out alike.
                Ins set = make(Code::repeat_set, end);
                set.fast = static_cast<uint8_t>(shape == Shape::remove_each ? Shape::foreach_ : shape);
                emit(set);
            }
            if (!segment(block[0])) return false;
            if (shape == Shape::until) at_test = emit(make(Code::until_test, end));
            if (shape == Shape::either) {
                at_jump = emit(make(Code::jump, end));
                f_.code[at_head].aux = here();
                if (!segment(block[1])) return false;
            }
        }
        uint32_t at_close = 0;
        if (loop) {
            Ins next = make(shape == Shape::remove_each || shape == Shape::forall_ ? Code::walk_next : Code::loop_next, end);
            next.fast = static_cast<uint8_t>(shape);
            next.aux = top;
            at_next = emit(next);
            Ins close = make(Code::loop_close, end);
            close.fast = static_cast<uint8_t>(shape);
            at_close = emit(close);
            if (at_test) f_.code[at_test].aux = at_close;
            if (at_fast) f_.code[at_fast].index = at_close;
        }
        Ins tail = make(Code::control_end, end);
        tail.aux = at_call;
        tail.end = end;
        const uint32_t at_end = emit(tail);
        Ins& h = f_.code[at_head];
        h.skip = here();
        if (loop) {
            h.aux = at_end;  // a count loop that runs no time
            h.locals = at_close;  // where a break goes
            h.from = at_next;     // where a continue goes
        } else if (shape != Shape::either) {
            h.aux = at_end;
        }
        if (at_jump) f_.code[at_jump].aux = at_end;
        return ok_;
    }

    // The instructions of an inline switch after its arguments: its head (a branch), each block of its
    // cases laid out inline with a jump to the call's end after it, then the call's end. The cases
    // block is watched as a segment with no instructions, so a write to it, which may move its blocks,
    // leaves the switch to its call. The head finds the block to run as the native does and goes on
    // to its enter, kept in `slots` from the head's `refs` by the block's place among the cases.
    bool lay_out_switch(uint32_t at_call, const Cell& cases, uint32_t end, uint32_t refinements) {
        const uint32_t length = series::buffer(cases.w2)->length();
        Ins head = make(Code::branch, end);
        head.fast = static_cast<uint8_t>(control::Shape::switch_);
        head.call_of = at_call;
        head.count = refinements;
        head.end = end;
        head.value = cases;
        clear_new_line(head.value);
        head.index = f_.segment_count();
        head.refs = static_cast<uint32_t>(f_.slots.size());
        const uint32_t at_head = emit(head);
        f_.inlined.push_back(Segment{cases.w2, cases.w1, length, false});
        for (uint32_t k = cases.w1; k < length; k++) f_.slots.push_back(-1);
        std::vector<uint32_t> jumps;
        for (uint32_t k = cases.w1; k < length && ok_; k++) {
            const Cell block = series::buffer(cases.w2)->cells()[k];
            if (type_of(block) != TypeId::block) continue;
            if (!inlinable(block) || nesting_ >= max_nesting || f_.code.size() > max_inline_code) return false;
            f_.slots[f_.code[at_head].refs + (k - cases.w1)] = static_cast<int32_t>(here());
            if (!segment(block)) return false;
            jumps.push_back(emit(make(Code::jump, end)));
        }
        Ins tail = make(Code::control_end, end);
        tail.aux = at_call;
        tail.end = end;
        const uint32_t at_end = emit(tail);
        for (const uint32_t j : jumps) f_.code[j].aux = at_end;
        f_.code[at_head].aux = at_end;
        f_.code[at_head].skip = here();
        mark_switch(at_call, at_head);
        return ok_;
    }

    // A switch over a word alone (its check, then its cases' constant and check): its call finds the
    // block to run before it opens (Condition::switch_).
    void mark_switch(uint32_t at_call, uint32_t at_head) {
        const Ins* x = f_.code.data() + at_call;
        if (at_head != at_call + 5 || x[1].code != Code::word || x[1].index != 0 || x[2].code != Code::check_arg ||
            x[3].code != Code::constant || x[4].code != Code::check_arg)
            return;
        f_.code[at_call].test = 1;
        f_.code[at_call].condition = Condition::switch_;
        f_.code[at_call].index = at_head;
    }

    // How a case's condition laid out from `first` up to here is tested on the way to its pick (see
    // Code::pick): 1 a comparison of a word, 2 a word alone, 0 as laid out.
    [[nodiscard]] uint32_t tested_case(uint32_t first) const { return tested_condition(first, here()); }

    // The same for the instructions from `first` up to `end`; in an any or all (`picks`) also 3 a
    // datatype test over a word, 4 an action's call over words alone and constants whose fast path
    // only reads them, 5 an any or all laid out inline whose conditions are all tested so.
    [[nodiscard]] uint32_t tested_condition(uint32_t first, uint32_t end, bool picks = false) const {
        const Ins* x = f_.code.data() + first;
        if (end == first + 4 && comparison(x, first)) return 1;
        if (end == first + 1 && x[0].code == Code::word && x[0].index == 0) return 2;
        if (!picks) return 0;
        if (x[0].code == Code::type_test && end == x[0].locals + 1) return 3;
        if (valued_picks(x[0])) return f_.code[x[0].index].skip == end ? 5 : 0;
        const bool action = x[0].code == Code::call && x[0].kind == 0 && x[0].test == 0 && x[0].index != 0 &&
                            end == x[0].index + 1 && f_.code[x[0].index].code == Code::invoke_path;
        return action && fast::only_reads(static_cast<fast::ActionPath>(f_.code[x[0].index].index)) ? 4 : 0;
    }

    // Whether an instruction is the call of an any or all that it values at once (lay_out_pick marks
    // it, its pick_open in `index`). An if's call whose condition is such an any or all bears the same
    // mark with its branch in `index`; the pick_open test tells them apart.
    [[nodiscard]] bool valued_picks(const Ins& i) const {
        return i.code == Code::call && i.test != 0 && i.condition == Condition::picks &&
               f_.code[i.index].code == Code::pick_open;
    }

    // Whether the any or all whose pick_open is at `at_head` has every condition tested at once.
    [[nodiscard]] bool tested_picks(uint32_t at_head) const {
        const Ins& head = f_.code[at_head];
        const auto shape = static_cast<control::Shape>(head.fast);
        if ((shape != control::Shape::any_ && shape != control::Shape::all_) || head.index == 0) return false;
        for (uint32_t p = head.index; p != 0; p = f_.code[p].count)
            if (f_.code[p].index == 0) return false;
        return true;
    }

    // A case's block laid out from `q` (see Code::pick): each condition a statement that a pick ends,
    // then the literal block after it inline between a case_enter and a case_leave, then a jump for
    // when the block runs whole. A condition with no such block after it leaves the case to its call.
    // The first pick's index goes to `first_pick`, and each pick keeps the next one's.
    void case_pairs(uint32_t q, uint32_t& first_pick) {
        uint32_t last_pick = 0;
        while (q < length_ && ok_) {
            const uint32_t first = here();
            q = expr(q, Role::statement, true, 0, unset_cell);
            if (!ok_) return;
            Ins pick = make(Code::pick, q);
            pick.fast = static_cast<uint8_t>(control::Shape::case_);
            pick.look = f_.code[first].plain_close ? 0 : 1;
            pick.index = tested_case(first);
            const uint32_t at_pick = emit(pick);
            (last_pick ? f_.code[last_pick].count : first_pick) = at_pick;
            last_pick = at_pick;
            const Cell block = q < length_ ? at(q) : unset_cell;
            if (type_of(block) != TypeId::block || !inlinable(block) || nesting_ >= max_nesting ||
                f_.code.size() > max_inline_code) {
                ok_ = false;
                return;
            }
            emit(make(Code::case_enter, q));
            if (!segment(block)) return;
            f_.code.back().code = Code::case_leave;
            q++;
            emit(make(Code::jump, q));
            f_.code[at_pick].aux = here();
        }
    }

    // A case whose block is a constant and its check right before its pick_open, and whose first
    // condition is tested at once: its call tests its conditions before it opens (Condition::cases).
    void mark_cases(uint32_t at_call, uint32_t at_head) {
        const Ins* x = f_.code.data() + at_call;
        if (at_head != at_call + 3 || x[1].code != Code::constant || x[2].code != Code::check_arg ||
            f_.code[f_.code[at_head].index].index == 0)
            return;
        f_.code[at_call].test = 1;
        f_.code[at_call].condition = Condition::cases;
        f_.code[at_call].index = at_head;
    }

    // The instructions of an inline any, all or case after its argument: its pick_open, its block's
    // segment, its pick_leave, the call's end. In an any or all a pick ends each of the block's own
    // statements, not those of blocks laid out within it (a nested any's or all's leave is a
    // pick_leave by then, a case's block's a case_leave). A case's segment is laid out by case_pairs;
    // the case_leave and the jump after each of its blocks go on to the call's end.
    bool lay_out_pick(control::Shape shape, uint32_t at_call, const Cell& block, uint32_t end, uint32_t refinements) {
        Ins head = make(Code::pick_open, end);
        head.fast = static_cast<uint8_t>(shape);
        head.call_of = at_call;
        head.count = refinements;
        head.end = end;
        const uint32_t at_head = emit(head);
        const bool cases = shape == control::Shape::case_;
        uint32_t first_pick = 0;
        if (!(cases ? segment(block, [this, &first_pick](uint32_t q) { case_pairs(q, first_pick); }) : segment(block)))
            return false;
        f_.code[at_head].index = first_pick;
        if (cases) mark_cases(at_call, at_head);
        const uint32_t at_leave = here() - 1;
        // An any's or all's statements end with picks, each marked as its condition is tested and
        // linked to the next (see Code::pick); a case's picks are laid out already.
        uint32_t nested = 0;
        uint32_t start = at_head + 2, last_pick = 0;
        for (uint32_t k = cases ? at_leave : at_head + 2; k < at_leave; k++) {
            Ins& i = f_.code[k];
            if (i.code == Code::enter || i.code == Code::paren_enter) nested++;
            else if (i.code == Code::leave || i.code == Code::paren_leave || i.code == Code::pick_leave ||
                     i.code == Code::case_leave)
                nested--;
            else if (i.code == Code::end_expr && nested == 0) {
                i.code = Code::pick;
                i.fast = static_cast<uint8_t>(shape);
                i.index = tested_condition(start, f_.code[k - 1].code == Code::chain_end ? k - 1 : k, true);
                (last_pick ? f_.code[last_pick].count : f_.code[at_head].index) = k;
                last_pick = k;
                start = k + 1;
            } else if ((i.code == Code::assign_op || i.code == Code::statement_op) && nested == 0) {
                // A fused statement would pass over the pick that ends it: it reads its word as a word.
                i.code = Code::word;
                i.test = 0;
            }
        }
        // An any or all of conditions all tested at once: its call values it (Condition::picks).
        if (!cases && tested_picks(at_head) && at_head == at_call + 3 && f_.code[at_call + 1].code == Code::constant &&
            f_.code[at_call + 2].code == Code::check_arg) {
            f_.code[at_call].test = 1;
            f_.code[at_call].condition = Condition::picks;
            f_.code[at_call].index = at_head;
        }
        f_.code[at_leave].code = Code::pick_leave;
        Ins tail = make(Code::control_end, end);
        tail.aux = at_call;
        tail.end = end;
        const uint32_t at_end = emit(tail);
        for (uint32_t p = first_pick; cases && p != 0; p = f_.code[p].count)
            f_.code[f_.code[p].aux - 2].aux = f_.code[f_.code[p].aux - 1].aux = at_end;
        f_.code[at_head].skip = here();
        return ok_;
    }

    // A path whose first word holds a callable and whose other cells name its refinements: a call; else 0.
    uint32_t path_call(uint32_t pos, const Cell& path) {
        series::Buffer* b = series::buffer(path.w2);
        if (path.w1 + 2 > b->length()) return 0;
        const Cell first = b->cells()[path.w1];
        const Cell* slot = type_of(first) == TypeId::word ? bound_value(first) : nullptr;
        if (!slot || !is_callable(type_of(*slot))) return 0;
        const Cell fn = *slot;
        Cell p = path;
        clear_new_line(p);
        return call(pos, first, fn, &p);
    }

    // A path whose first word holds an object now and whose second names a field holding a function,
    // the rest naming its refinements (`c/bump`): a call of whatever function that field holds when it
    // runs, while it reads its arguments as this one does; 0 for every other path.
    uint32_t method_call(uint32_t pos, const Cell& path) {
        series::Buffer* b = series::buffer(path.w2);
        if (path.w1 + 2 > b->length()) return 0;
        const Cell first = b->cells()[path.w1];
        const Cell element = b->cells()[path.w1 + 1];
        if (type_of(first) != TypeId::word || type_of(element) != TypeId::word) return 0;
        const Cell* slot = bound_value(first);
        if (!slot || type_of(*slot) != TypeId::object) return 0;
        const int32_t index = context::find_word(slot->w1, element.w2, true);
        if (index < 0) return 0;
        const Cell fn = *context::value_cell_at(slot->w1, static_cast<uint32_t>(index));
        if (type_of(fn) != TypeId::function) return 0;
        Cell p = path;
        clear_new_line(p);
        return call(pos, first, fn, &p, true);
    }

    // The first cell and the element of a path of two cells, the shape the path instructions take;
    // false for any other length.
    static bool two_cells(const Cell& path, Cell& first, Cell& element) {
        series::Buffer* b = series::buffer(path.w2);
        if (path.w1 + 2 != b->length()) return false;
        first = b->cells()[path.w1];
        element = b->cells()[path.w1 + 1];
        return true;
    }

    // Whether a path is a word holding an object now and one field word (`o/x`), which the field
    // instructions read and set through their cache. To read, the field must hold a value now, not a
    // function (which the path calls).
    [[nodiscard]] bool object_path(const Cell& path, bool reading) const {
        Cell first, element;
        if (!two_cells(path, first, element) || type_of(first) != TypeId::word || type_of(element) != TypeId::word)
            return false;
        const Cell* slot = bound_value(first);
        if (!slot || type_of(*slot) != TypeId::object) return false;
        if (!reading) return true;
        const int32_t index = context::find_word(slot->w1, element.w2, true);
        if (index < 0) return false;
        const TypeId t = type_of(*context::value_cell_at(slot->w1, static_cast<uint32_t>(index)));
        return t != TypeId::unset && !is_callable(t);
    }

    // A path of a word holding a series or a map and one element that path_routes::item_at takes
    // (`row/2`, `b/:i`, `s/:i`, `m/name`): its read or set reaches the item itself, its `word` the
    // path's first, `index` 1 with the number in `aux`, 2 for a get-word, 3 with a map's key word's
    // symbol in `aux`. Any other path is left as it is.
    static void item_path(Ins& r, const Cell& path) {
        Cell first, element;
        if (!two_cells(path, first, element)) return;
        // A word holding another container now takes the direct route alone.
        const Cell* slot = bound_value(first);
        const TypeId t = slot ? type_of(*slot) : TypeId::unset;
        if (!path_routes::indexed(t)) return;
        const TypeId e = type_of(element);
        if (e == TypeId::get_word) {
            r.index = 2;
        } else if (e == TypeId::integer || (e == TypeId::word && t == TypeId::map)) {
            r.index = e == TypeId::integer ? 1 : 3;
            r.aux = element.w2;
        } else {
            return;
        }
        r.word = first;
    }

    // A path of a word holding a series or a map and a paren (`b/(i + 1)`), read, or set (`look` the
    // set's look-ahead, `end` the code position past its value): a path_open, the paren laid out
    // inline, a path_close. False, nothing laid out, for any other path or a paren not laid out inline.
    bool paren_path(uint32_t pos, const Cell& path, uint32_t end, uint8_t look) {
        Cell head, paren;
        if (!two_cells(path, head, paren) || type_of(head) != TypeId::word || type_of(paren) != TypeId::paren)
            return false;
        const Cell* slot = bound_value(head);
        if (!slot || !path_routes::indexed(type_of(*slot))) return false;
        const bool set = end != pos + 1;
        const Mark before = mark();
        Ins open = make(Code::path_open, pos);
        open.word = head;
        open.value = path;
        clear_new_line(open.value);
        open.index = set ? 1 : 0;
        open.end = end;
        open.look = look;
        const uint32_t at_open = emit(open);
        if (!inline_paren(paren, end - 1)) {
            roll_back(before);
            return false;
        }
        Ins close = make(Code::path_close, pos);
        close.word = head;
        close.value = f_.code[at_open].value;
        close.index = f_.code[at_open].index;
        close.end = end;
        emit(close);
        // A set's path_open does not start its expression: its walker's step goes on past the path_close.
        f_.code[at_open].skip = here();
        return true;
    }

    // A field instruction for the path `o/x`: the object's word, the field's symbol in `aux`, the path
    // itself for the walker's path step; its cache empty.
    static Ins field(Code code, uint32_t pos, const Cell& path) {
        series::Buffer* b = series::buffer(path.w2);
        Ins i = make(code, pos);
        i.word = b->cells()[path.w1];
        i.aux = b->cells()[path.w1 + 1].w2;
        i.value = path;
        clear_new_line(i.value);
        return i;
    }

    // The extent of an expression, its instructions dropped.
    uint32_t measure(uint32_t pos, Role role, bool chain) {
        const uint32_t mark = here();
        const uint32_t depth = depth_;
        const uint32_t q = expr(pos, role, chain, 0, unset_cell);
        f_.code.resize(mark);
        depth_ = depth;
        return q;
    }

    // The extent of a call's mandatory arguments from `q`, then of those of the refinements a path
    // names from `from`.
    uint32_t arguments(NodeId cache, uint32_t q, const Cell& path, uint32_t from) {
        const uint32_t n = cache_length(cache);
        uint32_t i = 0;
        auto one = [&](const Cell& e) {
            if (q >= length_) return;
            if (arg_cache::kind_of(e) == arg_cache::Kind::evaluated) q = measure(q, Role::argument, true);
            else q++;
        };
        for (; i < n && ok_; i++) {
            const Cell e = cache_at(cache, i);
            if (type_of(e) != TypeId::typeset) break;
            one(e);
        }
        if (path.w2 == 0) return q;
        const uint32_t plen = series::buffer(path.w2)->length();
        for (uint32_t k = from; k < plen && ok_; k++) {
            const Cell element = series::buffer(path.w2)->cells()[k];
            const uint32_t canonical = symbol::resolve_alias(element.w2);
            for (uint32_t j = i; j < n; j++) {
                const Cell e = cache_at(cache, j);
                if (type_of(e) != TypeId::refinement || symbol::resolve_alias(e.w2) != canonical) continue;
                for (uint32_t a = j + 1; a < n && type_of(cache_at(cache, a)) == TypeId::typeset; a++)
                    one(cache_at(cache, a));
                break;
            }
        }
        return q;
    }

    // The extent of a path expression: a call with refinements when its first word, or an object's
    // field it names, holds a callable; one cell otherwise. Wrong only when a walk reaches a function
    // some other way, which puts the run out of step.
    uint32_t path_end(uint32_t pos, const Cell& path) {
        const series::Buffer* b = series::buffer(path.w2);
        if (path.w1 >= b->length()) return pos + 1;
        const Cell first = series::buffer(path.w2)->cells()[path.w1];
        const Cell* slot = type_of(first) == TypeId::word ? bound_value(first) : nullptr;
        if (!slot) return pos + 1;
        Cell target = *slot;
        uint32_t from = path.w1 + 1;
        if (type_of(target) == TypeId::object && from < b->length()) {
            const Cell element = series::buffer(path.w2)->cells()[from];
            if (type_of(element) != TypeId::word) return pos + 1;
            const int32_t index = context::find_word(target.w1, element.w2, true);
            if (index < 0) return pos + 1;
            target = *context::value_cell_at(target.w1, static_cast<uint32_t>(index));
            from++;
        }
        if (!is_callable(type_of(target))) return pos + 1;
        const NodeId cache = arg_cache::built(target);
        if (cache == 0) return length_;
        return arguments(cache, pos + 1, path, from);
    }
};

}  // namespace

void compile(Form& f) {
    f.code.clear();
    f.cells.clear();
    f.slots.clear();
    f.inlined.clear();
    f.walker = false;
    f.unknown = false;
    f.whole = OneStatement::none;
    Compiler c(f);
    c.block();
    Ins done{};
    done.code = Code::done;
    f.code.push_back(done);
    f.last = static_cast<uint32_t>(f.code.size()) - 1;
    f.effect_free = !f.walker && effect_free(f);
    f.declines = 0;
    f.home = Form::no_home;
    for (uint32_t k = 0; k < f.code.size() && f.home == Form::no_home; k++) {
        const Cell& w = f.code[k].word;
        if (is_any_word(type_of(w)) && w.w1 != 0 && context::values_on_stack(*context::header(w.w1))) f.home = k;
    }
}

}  // namespace qor::interpreter::compiled
