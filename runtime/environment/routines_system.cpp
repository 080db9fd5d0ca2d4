// The built-in routines of the environment other than the type tests:
// quitting, quiet setters, bit shifts, the current directory, directories
// and files, OS information, colours and addresses as tuples, UTF-8
// counting, data- and call-stack introspection, the clipboard and standard
// output; and the constant null-handle.
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

#include "runtime/datatypes/block.h"
#include "runtime/datatypes/handle.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/text_buffer.h"
#include "runtime/datatypes/tuple.h"
#include "runtime/environment/routines.h"
#include "runtime/core/error_fire.h"
#include "runtime/datatypes/actions.h"
#include "runtime/memory/call_stack.h"
#include "runtime/words/call_listing.h"
#include "runtime/memory/data_stack.h"
#include "runtime/natives/natives_impl.h"
#include "runtime/eval/trace.h"
#include "runtime/exchange/clipboard.h"
#include "runtime/host/file_ops.h"
#include "runtime/host/file_write.h"
#include "runtime/host/os_info.h"
#include "runtime/memory/collector.h"
#include "runtime/memory/roots.h"
#include "runtime/memory/series.h"
#include "runtime/output/output.h"
#include "runtime/platform/current_dir.h"
#include "runtime/platform/terminal_mode.h"
#include "runtime/memory/series_tail.h"
#include "runtime/datatypes/string_core.h"
#include "runtime/datatypes/url_text.h"
#include "runtime/words/context.h"
#include "runtime/words/word.h"

namespace qor::environment {

namespace {

using stack::arg;


// ---- quitting and quiet setting

// Ends the process at once: what was printed is flushed, no further
// language code runs.
void quit_return() {
    // The status is read before anything is flushed, so the value passed on is the argument as the
    // caller gave it.
    const int status = integer::get(*arg(0));
    output::flush();
    // _exit neither flushes stdio streams nor runs atexit handlers, so buffered text has to be
    // written out here, ahead of it.
    std::fflush(nullptr);
    // For the same reason the terminal is put back by hand: no destructor or exit handler gets a
    // chance to do it after _exit.
    platform::restore_terminal();
    // The parent process sees only the low 8 bits of the status: 256 arrives as 0 and -1 as 255.
    _exit(status);
}

void set_quiet() {
    Cell word = *arg(0);
    // The routine's spec admits any-type!, so the word check is made here. It has to come before
    // context_of, which reads the cell as a word.
    const TypeId t = type_of(word);
    if (!is_any_word(t))
        error::expect_arg(word::load("set-quiet"), t, word::load("word"));
    context::set_word_value(word, *arg(1), word::context_of(word), false);
    *arg(0) = *arg(1);
}

void set_slot_quiet() {
    const Cell series = *arg(0);
    // Any series of cells but a hash!.
    const TypeId t = type_of(series);
    // The write below goes straight into the cell array and updates nothing kept beside the cells.
    // Strings, binaries and other non-block types are refused because their buffers do not hold
    // cells.
    if (!is_any_block(t) || t == TypeId::hash)
        error::expect_arg(word::load("set-slot-quiet"), TypeId::block, word::load("series"));
    series::Buffer* b = series::buffer(series.w2);
    // An index at or past the tail writes nothing and raises no error; the series is never
    // extended.
    if (series.w1 < b->length()) b->cells()[series.w1] = *arg(1);
}

// ---- shifts: arithmetic or logical right, and left; counts of 32 or more
// shift every bit out, negative counts shift nothing.

int32_t shifted(int32_t data, int32_t bits, bool left, bool logical) {
    // A negative count becomes 0, so the data comes back unchanged rather than being shifted the
    // other way.
    if (bits < 0) bits = 0;
    // Left and logical shifts work on the unsigned form, which brings in zeros and has no signed
    // overflow: -8 shifted right logically by 1 gives 2147483644, where the arithmetic shift gives
    // -4. Shifting a 32-bit value by 32 or more is undefined in C++, so each branch settles that
    // case before it shifts.
    const uint32_t u = static_cast<uint32_t>(data);
    if (left) return bits >= 32 ? 0 : static_cast<int32_t>(u << bits);
    if (logical) return bits >= 32 ? 0 : static_cast<int32_t>(u >> bits);
    // Shifting every bit out arithmetically leaves only copies of the sign: -8 by 40 gives -1, and
    // 8 by 40 gives 0.
    if (bits >= 32) return data < 0 ? -1 : 0;
    return data >> bits;  // arithmetic on negative values
}

// Routines are registered as functions without parameters, so the three wrappers below fix the two
// flags. `logical` has no effect when `left` is set.
void shift_routine(bool left, bool logical) {
    integer::box(shifted(integer::get(*arg(0)), integer::get(*arg(1)), left, logical));
}
void shift_right() { shift_routine(false, false); }
void shift_left() { shift_routine(true, false); }
void shift_logical() { shift_routine(false, true); }

// ---- output state, directories and files

void last_lf() { logic::box(natives::impl::last_print_newline()); }

// A file! value of a local path, in the result slot.
void box_file(const std::string& path) {
    Cell* s = str::push_new(reinterpret_cast<const uint8_t*>(path.data()), path.size());
    // Only the type in the cell changes from string! to file!; the characters stay as they were,
    // with no conversion of the path.
    set_type_keep_flags(*s, TypeId::file);
    *stack::data.base = *s;
    // The pop comes after the copy into the result slot and leaves the stack as deep as it was on
    // entry.
    stack::pop();
}

void get_current_dir() {
    const std::string dir = platform::get_current_dir();
    // An empty path from the platform layer means there is no directory to report, and the caller
    // gets none instead of an error.
    if (dir.empty()) {
        *stack::data.base = none::value;
        return;
    }
    // The result ends in a slash, the way a directory is written as a file!: /tmp becomes /tmp/,
    // while the root / is left alone and does not become //.
    box_file(dir.back() == '/' ? dir : dir + "/");
}

// The file! is turned into a local path for the system call, but an error carries the original
// argument, so the message shows the path as the caller wrote it. create_dir works the same way.
void set_current_dir() {
    if (!platform::set_current_dir(url_text::to_local(*arg(0), false)))
        error::fire(error::Id::cannot_open, {*arg(0)});
}

void create_dir() {
    if (!host::make_dir(url_text::to_local(*arg(0), false)))
        error::fire(error::Id::no_create, {*arg(0)});
}

void exists() { logic::box(host::exists(url_text::to_local(*arg(0), false))); }

// An object [name arch version build], the version a tuple of three bytes.
void os_info() {
    const host::OsInfo info = host::os_info();
    // The depth is kept as a count so that everything pushed below can be dropped in one step at
    // the end, whatever the number of pushes.
    const size_t depth = stack::depth();
    // Room for 8 cells: four fields, each a set-word followed by its value.
    Cell* spec = block::push_new(8);
    const Cell* name = str::push_new(reinterpret_cast<const uint8_t*>(info.name.data()), info.name.size());
    const Cell* ver = tuple::push(info.version);
    // Adds one key and its value to the spec. The value is first copied onto the data stack,
    // because loading the key may allocate and a value such as the arch word is held nowhere else
    // on the stack.
    auto field = [&](std::string_view key, const Cell& value) {
        const Cell* kept = stack::push(value);
        Cell* w = word::load_in(key, spec->w2);
        // The key is retyped before the value is appended: the append may grow the block and move
        // its cells, which would leave `w` dangling.
        set_type_keep_flags(*w, TypeId::set_word);
        block::append_cell(*spec, *kept);
        stack::pop();
    };
    field("name", *name);
    field("arch", word::load(info.arch));
    field("version", *ver);
    field("build", Cell{to_int(TypeId::integer), 0, static_cast<uint32_t>(info.build), 0});
    const Cell* object = object::push_new(*spec, nullptr, true);
    *stack::data.base = *object;
    // This drops the spec, the name, the version and the object's own cell together, so it must
    // follow the copy of the object into the result slot.
    stack::data.top = stack::data.bottom + depth;
}

// ---- colours and addresses

// The arguments as 32-bit words; the first negative one raises invalid-arg.
template <size_t N>
std::array<uint32_t, N> components() {
    std::array<uint32_t, N> c{};
    for (size_t i = 0; i < N; i++) {
        const int32_t v = get_int(*arg(i));
        if (v < 0) error::fire(error::Id::invalid_arg, {*arg(i)});
        c[i] = static_cast<uint32_t>(v);
    }
    return c;
}

// r.g.b, each component modulo 256.
void as_color() {
    const auto c = components<3>();
    // The narrowing cast does the modulo: 300 is stored as 44, and the neighbouring components are
    // not affected.
    const uint8_t b[3] = {static_cast<uint8_t>(c[0]), static_cast<uint8_t>(c[1]), static_cast<uint8_t>(c[2])};
    tuple::make_at(*arg(0), b);
}

// a.b.c.d: the components shifted into place and combined with or, so a
// component above 255 runs into the next one.
void as_ipv4() {
    const auto c = components<4>();
    const uint32_t word = c[0] | c[1] << 8 | c[2] << 16 | c[3] << 24;
    const uint8_t b[4] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word >> 16),
                          static_cast<uint8_t>(word >> 24)};
    tuple::make_at(*arg(0), b);
}

// ---- UTF-8 counting and introspection

// Characters decoded from start's index up to pos's index in start's buffer;
// each lead byte announces its sequence's length.
void count_chars() {
    const Cell start = *arg(0), pos = *arg(1);
    const series::Buffer* b = series::buffer(start.w2);
    // Only the index of `pos` is used, cut to the length of start's buffer; a `pos` at or before
    // `start` gives 0.
    const uint32_t end = pos.w1 < b->length() ? pos.w1 : b->length();
    const uint8_t* p = b->data();
    int32_t count = 0;
    for (uint32_t i = start.w1; i < end; count++) {
        const uint8_t lead = p[i];
        // The bytes E2 82 AC 41 advance the index from 0 to 3 to 4, so the count is 2.
        // Continuation bytes are not checked: a stray one counts as a character by itself, and a
        // sequence cut short by the end still counts as one.
        i += lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    }
    integer::box(count);
}

void stack_size() { integer::box(static_cast<int32_t>(stack::depth())); }

void pick_stack() {
    const int32_t i = integer::get(*arg(0));
    // Indexes are 1-based, so 1 reads the bottom cell of the stack. The test for i > 0 keeps 0
    // from reading the cell before it.
    if (i > 0 && static_cast<size_t>(i) < stack::depth()) *stack::data.base = stack::data.bottom[i - 1];
    else *stack::data.base = none::value;
}

// This offset counts from 0, unlike the index pick-stack takes: add 1 to it to name the same cell
// there.
void frame_index() { integer::box(static_cast<int32_t>(stack::data.base - stack::data.bottom)); }

// Only the block's buffer is handed on, so the index of the block argument plays no part.
void collect_calls() { stack::collect_calls(1, arg(0)->w2, stack::call_depth()); }

void tracing() { logic::box(trace::state.on); }

// Tracing can only be switched on inside a traced evaluation, where a
// callback is there to receive the events.
void set_tracing() { trace::state.on = logic::get(*arg(0)) && trace::state.saved_on; }

// ---- the clipboard

void read_clipboard() { host::clipboard::read(*stack::data.base); }

void write_clipboard() { logic::box(host::clipboard::write(*arg(0))); }

// ---- standard output: a string as UTF-8, a binary as its bytes, any other
// value molded.

void write_stdout() {
    const Cell data = *arg(0);
    std::string bytes;
    if (type_of(data) == TypeId::binary) {
        const series::Buffer* b = series::buffer(data.w2);
        // Output starts at the binary's index; at or past the tail, `bytes` stays empty.
        if (data.w1 < b->length()) bytes.assign(reinterpret_cast<const char*>(b->data()) + data.w1, b->length() - data.w1);
    } else if (is_any_string(type_of(data))) {
        bytes = str::to_utf8(data);
    } else {
        // The mold buffer lives in a data stack cell, where the collector can see it while molding
        // allocates. Its text is copied into `bytes` before the pop lets it go.
        Cell* buffer = stack::push(none::value);
        text_buffer::make(*buffer);
        actions::call_mold(data, *buffer, false, false, false, nullptr, 0, 0);
        bytes = str::to_utf8(*buffer);
        stack::pop();
    }
    host::Output out = host::Output::standard_output();
    out.write(bytes);
}

}  // namespace

void define_system_routines() {
    host::clipboard::init();
    define_routine("quit-return",
                   R"spec(["Stops evaluation and exits the program with a given status"
                       status [integer!] "Process termination value to return"])spec",
                   quit_return);
    define_routine("set-quiet",
                   R"spec(["Set an object's field to a value without triggering eventual object's events"
                       word [any-type!] value [any-type!] return: [any-type!]])spec",
                   set_quiet);
    define_routine("set-slot-quiet",
                   R"spec(["Set a value in series without triggering eventual owner's events"
                       series [any-type!] value [any-type!]])spec",
                   set_slot_quiet);
    define_routine("shift-right", R"spec(["Shift bits to the right" data [integer!] bits [integer!]])spec", shift_right);
    define_routine("shift-left", R"spec(["Shift bits to the left" data [integer!] bits [integer!]])spec", shift_left);
    define_routine("shift-logical", R"spec(["Shift bits to the right (unsigned)" data [integer!] bits [integer!]])spec",
                   shift_logical);
    define_routine("last-lf?", R"spec(["Internal Use Only"])spec", last_lf);
    define_routine("get-current-dir", R"spec(["Returns the platform's current directory for the process"])spec",
                   get_current_dir);
    define_routine("set-current-dir", R"spec(["Sets the platform's current process directory" path [file!]])spec",
                   set_current_dir);
    define_routine("create-dir", R"spec(["Create the given directory" path [file!]])spec", create_dir);
    define_routine("exists?", R"spec(["Returns TRUE if the file exists" path [file!] return: [logic!]])spec", exists);
    define_routine("os-info", R"spec(["Returns detailed operating system version information"])spec", os_info);
    define_routine("as-color",
                   R"spec(["Combine R, G and B values into a tuple" r [integer!] g [integer!] b [integer!]])spec",
                   as_color);
    define_routine("as-ipv4",
                   R"spec(["Combine a, b, c and d values into a tuple" a [integer!] b [integer!] c [integer!] d [integer!]])spec",
                   as_ipv4);
    // Shares as_ipv4, so a component above 255 spills over here, whereas as-color wraps it: 300,
    // 0, 0, 0 gives 44.1.0.0.
    define_routine("as-rgba",
                   R"spec(["Combine R, G, B and A color components into a tuple" r [integer!] g [integer!] b [integer!] a [integer!]])spec",
                   as_ipv4);
    define_routine("count-chars",
                   R"spec(["Count UTF-8 encoded characters between two positions in a binary series"
                       start [binary!] pos [binary!] return: [integer!]])spec",
                   count_chars);
    define_routine("stack-size?", R"spec([return: [integer!]])spec", stack_size);
    define_routine("pick-stack", R"spec([idx [integer!]])spec", pick_stack);
    define_routine("frame-index?", R"spec([return: [integer!]])spec", frame_index);
    define_routine("collect-calls", R"spec([blk [block!]])spec", collect_calls);
    define_routine("tracing?", R"spec([])spec", tracing);
    define_routine("set-tracing", R"spec(["Internal Use Only" on [logic!]])spec", set_tracing);
    define_routine("read-clipboard",
                   R"spec(["Return the contents of the system clipboard"
                       return: [any-type!] "false on failure, none if empty, otherwise: string!, block! of files!, or an image!"])spec",
                   read_clipboard);
    define_routine("write-clipboard",
                   R"spec(["Write content to the system clipboard"
                       data [any-type!] "string!, block! of files!, an image! or none!"
                       return: [logic!] "indicates success"])spec",
                   write_clipboard);
    define_routine("write-stdout", R"spec([data [any-type!] "Write data to STDOUT"])spec", write_stdout);

    // null-handle is a value set on a word, not a routine, so it is bound through the context
    // instead of define_routine.
    Cell null_handle = unset_cell;
    handle_type::make_at(null_handle, 0, handle_type::Kind::null);
    Cell w = word::load("null-handle");
    context::set(w, null_handle);
}

}  // namespace qor::environment
