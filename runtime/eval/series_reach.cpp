// Whether code can reach a series: the look behind series_reach.h.
//
// Code reaches values through its words' values (read now), the bodies of the functions those
// name, and the blocks it carries as data (which natives may evaluate). The natives that evaluate
// or look up what they are given (do, get, set, reduce ...) reach values by name at run time, and
// so does `to` or `make` of a word or a block, which turns text into bound words: code using them
// is never blind. Every value the code can compute starts from what the look saw, so the answer
// holds while the code runs.
#include "runtime/eval/series_reach.h"

#include <array>
#include <string_view>

#include "runtime/core/action_ids.h"
#include "runtime/core/native_ids.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/native.h"
#include "runtime/datatypes/routine.h"
#include "runtime/eval/interpreter_internal.h"
#include "runtime/memory/series.h"
#include "runtime/words/word.h"

namespace qor::interpreter::reach {

namespace {

// The natives that evaluate code handed to them at run time or reach values by name.
bool native_reaches_by_name(uint32_t number) {
    switch (static_cast<Native>(number)) {
        case Native::do_: case Native::get: case Native::set: case Native::reduce: case Native::compose:
        case Native::bind: case Native::in: case Native::apply: case Native::construct: case Native::value_q:
        case Native::transcode: case Native::context_q: case Native::unset: case Native::extend:
            return true;
        default:
            return false;
    }
}

// The routines that only test or convert their arguments: the type tests and a few plain helpers.
// The platform routines and the stack, tracing and view queries reach further.
bool routine_plain(const Cell& r) {
    const std::string_view name = routine::name_of(routine::code_number(r));
    if (name.empty() || name.starts_with("platform-")) return false;
    for (std::string_view reaching : {"stack-size?", "frame-index?", "tracing?", "focused?"})
        if (name == reaching) return false;
    if (name.ends_with('?')) return true;
    for (std::string_view plain : {"rejoin", "shift-right", "shift-left", "shift-logical", "count-chars"})
        if (name == plain) return true;
    return false;
}

// Types a `to` or `make` may produce without making words or code.
bool plain_target(TypeId t) { return type_has(t, type_flag::plain_make); }

class Look {
public:
    Look(NodeId series, uint32_t budget) : series_(series), budget_(budget) {}

    // Loop words are skipped: the loop sets them to items it checks itself.
    void skip_words(const Cell& words) {
        if (type_of(words) != TypeId::block) {
            add_skipped(words);
            return;
        }
        series::Buffer* b = series::buffer(words.w2);
        for (uint32_t i = words.w1; i < b->length(); i++) add_skipped(b->cells()[i]);
    }

    // A value held by a word or carried as data.
    bool value_blind(const Cell& v, uint32_t depth) {
        const TypeId t = type_of(v);
        if (is_any_block(t)) return v.w2 != series_ && block_blind(v.w2, depth + 1);
        if (is_series(t) || t == TypeId::bitset) return v.w2 != series_;
        if (is_word_like(t)) return true;  // a word as data is looked up only by the natives refused here
        switch (t) {
            case TypeId::function: return block_blind(function::part(v, function::Part::body)->w2, depth + 1);
            case TypeId::native: return !native_reaches_by_name(v.w1);
            case TypeId::action: return true;
            case TypeId::op: return value_blind(native::unwrap_op(v), depth);
            case TypeId::routine: return routine_plain(v);
            default: return !type_has(t, type_flag::references);
        }
    }

    // Every cell of the block from its buffer's first, its nested blocks and its words' values.
    bool block_blind(NodeId block, uint32_t depth) {
        if (block == series_ || depth > max_depth) return false;
        if (seen(block)) return true;
        const uint32_t n = series::buffer(block)->length();
        for (uint32_t i = 0; i < n; i++) {
            if (budget_ == 0) return false;
            budget_--;
            const Cell c = series::buffer(block)->cells()[i];
            const TypeId t = type_of(c);
            if (t == TypeId::word || t == TypeId::get_word || t == TypeId::set_word) {
                if (skipped(c)) continue;
                const Cell* value = internal::bound_value(c);
                if (value == nullptr) continue;  // unbound, or a local of a function not running
                if (type_of(*value) == TypeId::action && !conversion_plain(*value, block, i + 1)) return false;
                if (!value_blind(*value, depth)) return false;
            } else if (!is_word_like(t) && !value_blind(c, depth)) {
                return false;
            }
        }
        return true;
    }

private:
    static constexpr uint32_t max_depth = 32;
    static constexpr uint32_t max_seen = 64;
    static constexpr uint32_t max_skipped = 16;

    // `to` or `make` followed by a word holding a datatype they make no words or code of; any
    // other conversion could.
    bool conversion_plain(const Cell& action, NodeId block, uint32_t next) {
        if (action.w1 != to_int(Action::to) && action.w1 != to_int(Action::make)) return true;
        series::Buffer* b = series::buffer(block);
        if (next >= b->length() || type_of(b->cells()[next]) != TypeId::word) return false;
        const Cell* target = internal::bound_value(b->cells()[next]);
        return target != nullptr && type_of(*target) == TypeId::datatype && plain_target(static_cast<TypeId>(target->w1));
    }

    // Blocks already looked over, so a shared block or a function called twice is looked at once.
    // Past the table's room, blocks are looked at again.
    bool seen(NodeId block) {
        for (uint32_t i = 0; i < seen_count_; i++)
            if (seen_[i] == block) return true;
        if (seen_count_ < max_seen) seen_[seen_count_++] = block;
        return false;
    }

    void add_skipped(const Cell& w) {
        if (is_word_like(type_of(w)) && skipped_count_ < max_skipped) skipped_[skipped_count_++] = w;
    }
    bool skipped(const Cell& w) const {
        for (uint32_t i = 0; i < skipped_count_; i++)
            if (word::symbol_of(skipped_[i]) == word::symbol_of(w) && word::context_of(skipped_[i]) == word::context_of(w))
                return true;
        return false;
    }

    // The tables are read only below their counts and left unfilled, so a look at one item (made
    // for each item a loop visits) costs no more than the item.
    NodeId series_;
    uint32_t budget_;
    std::array<NodeId, max_seen> seen_;
    uint32_t seen_count_ = 0;
    std::array<Cell, max_skipped> skipped_;
    uint32_t skipped_count_ = 0;
};

// How many cells a look may visit: a body and the functions it calls; an
// item and what it holds.
constexpr uint32_t body_budget = 4096;
constexpr uint32_t item_budget = 256;

}  // namespace

bool body_blind(const Cell& body, const Cell& loop_words, NodeId series) {
    Look look(series, body_budget);
    look.skip_words(loop_words);
    return look.block_blind(body.w2, 0);
}

bool item_blind(const Cell& item, NodeId series) {
    Look look(series, item_budget);
    return look.value_blind(item, 0);
}

}  // namespace qor::interpreter::reach
