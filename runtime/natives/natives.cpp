// The natives table, filled by name, and the reading of built-in interface blocks.
#include "runtime/natives/natives.h"

#include "runtime/datatypes/native.h"
#include "runtime/core/error_fire.h"
#include "runtime/memory/data_stack.h"
#include "runtime/natives/natives_impl.h"
#include "runtime/memory/collector.h"
#include "runtime/memory/roots.h"
#include "runtime/memory/series.h"
#include "runtime/memory/series_tail.h"
#include "runtime/memory/series_tail.h"
#include "runtime/datatypes/string_core.h"
#include "runtime/words/context.h"
#include "runtime/words/symbol.h"
#include "runtime/words/word.h"

namespace qor::natives {

namespace {

// Keeps the table of native routines and turns interface text into blocks. init has to run before
// code can answer a routine. spec_block scans the text and passes each word-like token to
// append_token, and make_action wraps the finished block in an action value. Blocks under
// construction sit on the data stack, since any later allocation may run a collection.
Table table;

// A listed native that has no routine: raises not-done when called.
void not_done(bool, std::span<const int32_t>) { error::fire(error::Id::not_done); }

// Reads one token of the interface notation into a cell appended to the block.
void append_token(NodeId block, std::string_view token) {
    TypeId type = TypeId::word;
    if (token.front() == '\'') {
        type = TypeId::lit_word;
        token.remove_prefix(1);
    } else if (token.front() == ':') {
        type = TypeId::get_word;
        token.remove_prefix(1);
    } else if (token.front() == '/') {
        type = TypeId::refinement;
        token.remove_prefix(1);
    } else if (token.back() == ':') {
        type = TypeId::set_word;
        token.remove_suffix(1);
    }
    // The sign is cut off by now, so 'value and value: both load the text value and differ only in
    // the type set next.
    Cell w = word::load(token);
    set_type_keep_flags(w, type);
    *series_tail::alloc_cell(block) = w;
}

}  // namespace

Cell spec_block(std::string_view text) {
    const NodeId outer = series::alloc_cells(8);
    stack::push(Cell{to_int(TypeId::block), 0, outer, 0});
    // 0 sends tokens to the outer block. Only one level is tracked, so a ] goes back to the outer
    // block whatever came before.
    NodeId inner = 0;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ') {
            i++;
        } else if (c == '[') {
            inner = series::alloc_cells(4);
            // Kept on the stack while the outer block grows.
            const Cell* inner_cell = stack::push(Cell{to_int(TypeId::block), 0, inner, 0});
            *series_tail::alloc_cell(outer) = *inner_cell;
            // The outer block, itself on the stack, now holds this cell, so the inner block stays
            // reachable without its own slot.
            stack::pop();
            i++;
        } else if (c == ']') {
            inner = 0;
            i++;
        } else if (c == '"') {
            // A doc string, up to the next double quote.
            size_t end = text.find('"', i + 1);
            // An unclosed string runs to the end of the text; i then becomes size + 1, which ends
            // the loop.
            if (end == std::string_view::npos) end = text.size();
            const std::string_view doc = text.substr(i + 1, end - i - 1);
            const Cell* s = str::push_new(reinterpret_cast<const uint8_t*>(doc.data()), doc.size());
            const Cell copy = *s;
            *series_tail::alloc_cell(inner ? inner : outer) = copy;
            stack::pop();
            i = end + 1;
        } else {
            // The character at i is no delimiter, so the token is never empty, as front() and
            // back() in append_token require.
            size_t end = i;
            while (end < text.size() && text[end] != ' ' && text[end] != ']' && text[end] != '[') end++;
            append_token(inner ? inner : outer, text.substr(i, end - i));
            i = end;
        }
    }
    // Pushes and pops balance in the loop, so the top cell is the outer block again. Once popped
    // it is no longer rooted here: a caller must root it before allocating, as make_action does.
    const Cell spec = stack::data.top[-1];
    stack::pop();
    return spec;
}

void init() {
    table = Table{};
    // Must come before install, which would otherwise have its routines overwritten.
    for (const ListedNative& n : listed) table[n.number] = not_done;
    impl::install(table);
}

NativeFn code(uint32_t number) { return table.at(number); }

Cell make_action(Action a, std::string_view spec_text) {
    const Cell* spec = stack::push(spec_block(spec_text));
    const Cell value = native::make(TypeId::action, static_cast<uint32_t>(to_int(a)), *spec);
    stack::pop();
    return value;
}

std::optional<std::string> first_undefined() {
    for (const ListedNative& n : listed) {
        const Cell w = word::load(n.word);
        const Cell* value = context::value_cell(w);
        if (!value || type_of(*value) != TypeId::native || value->w1 != to_int(n.number)) return std::string(n.word);
    }
    return std::nullopt;
}

}  // namespace qor::natives
