// The console's private words (see private_words.h).
#include "console/private_words.h"

#include <string_view>
#include <vector>

#include "runtime/datatypes/function.h"
#include "runtime/core/type_ids.h"
#include "runtime/memory/roots.h"
#include "runtime/memory/series.h"
#include "runtime/words/context.h"
#include "runtime/words/symbol.h"

namespace qor::console {

namespace {

NodeId private_context = 0;

class Rebinder {
public:
    explicit Rebinder(NodeId target) : target_(target) {}

    // A function's body; an object's functions and nested objects.
    void value(Cell v) {
        switch (type_of(v)) {
            case TypeId::function: block(function::part(v, function::Part::body)->w2); break;
            case TypeId::object: object(v.w1); break;
            default: break;
        }
    }

private:
    void object(NodeId ctx) {
        if (!first_visit(ctx)) return;
        const uint32_t n = context::word_count(ctx);
        for (uint32_t i = 0; i < n; i++) value(*context::value_cell_at(ctx, i));
    }

    // Indexes, not cell addresses, across whatever may allocate (adding a
    // private word does): the buffer is looked up again only after that.
    void block(NodeId node) {
        if (node == 0 || !first_visit(node)) return;
        series::Buffer* b = series::buffer(node);
        for (uint32_t i = 0; i < b->length(); i++) {
            Cell c = b->cells()[i];
            const TypeId t = type_of(c);
            if (is_any_block(t)) {
                block(c.w2);
                b = series::buffer(node);
            } else if (is_word_like(t) && t != TypeId::issue && rebind(c)) {
                b = series::buffer(node);
                b->cells()[i] = c;
            }
        }
    }

    // Whether a node (a context or a block) is met for the first time: one
    // bit per node id.
    bool first_visit(NodeId node) {
        if (node >= seen_.size()) seen_.resize(node + node / 2 + 1024);
        if (seen_[node]) return false;
        seen_[node] = true;
        return true;
    }

    // A word of the global context with a value there moves to the private
    // context, which gets that value; a function's body is walked in turn.
    bool rebind(Cell& word) {
        const NodeId global = context::global();

        if (word.w1 != global || static_cast<int32_t>(word.w3) < 0) return false;
        const Cell now = *context::value_cell_at(global, word.w3);
        if (type_of(now) == TypeId::unset) return false;
        const int32_t i = private_index(word.w2, now);
        word.w1 = target_;
        word.w3 = static_cast<uint32_t>(i);
        // The library functions the console calls (load and what it calls)
        // must not change under it either.
        if (type_of(now) == TypeId::function) value(now);
        return true;
    }

    // The word's place in the private context, added there with the value
    // when missing. The place of each spelling is kept: the console's code
    // names the same few hundred words again and again.
    int32_t private_index(uint32_t sym, const Cell& value) {
        if (sym >= places_.size()) places_.resize(sym + sym / 2 + 1024, -1);
        int32_t& place = places_[sym];
        if (place >= 0) return place;
        place = context::find_word(target_, sym, true);
        if (place < 0) {
            place = context::add_word(target_, sym);
            *context::value_cell_at(target_, static_cast<uint32_t>(place)) = value;
        }
        return place;
    }

    NodeId target_;
    std::vector<bool> seen_;
    std::vector<int32_t> places_;  // by symbol: the word's place in the target, -1 not yet known
};

// The global value of a word, or unset.
Cell global_value(std::string_view name) {
    const int32_t i = context::find_word(context::global(), symbol::make(name), true);
    return i < 0 ? unset_cell : *context::value_cell_at(context::global(), static_cast<uint32_t>(i));
}

}  // namespace

void take_private_words() {
    if (private_context == 0) {
        private_context = context::make(512, false, false, nullptr, context::Kind::object);
        collector::add_root(&private_context);
    }
    Rebinder rebinder(private_context);
    const Cell system = global_value("system");
    if (type_of(system) == TypeId::object) {
        const int32_t c = context::find_word(system.w1, symbol::make("console"), true);
        if (c >= 0) rebinder.value(*context::value_cell_at(system.w1, static_cast<uint32_t>(c)));
    }
    for (std::string_view name : {"cli-console-ctx", "ask", "input", "quit", "_save-cfg"})
        rebinder.value(global_value(name));
}

}  // namespace qor::console
