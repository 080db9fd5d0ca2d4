// A fresh runtime with the lexer for each test, and a plain text rendering
// of loaded values that shows their type and payload.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "runtime/datatypes/registry.h"
#include "runtime/core/error_fire.h"
#include "runtime/datatypes/actions.h"
#include "runtime/hash/hash_table.h"
#include "runtime/datatypes/float_text.h"
#include "runtime/lexer/lexer.h"
#include "runtime/memory/series.h"
#include "runtime/words/ownership.h"
#include "runtime/words/context.h"
#include "runtime/words/symbol.h"
#include "runtime/words/word.h"
#include "tests/support/core_runtime.h"

namespace qor::test {

// Base of the lexer tests. Since each test starts and stops its own runtime, symbols and series
// made by one test do not carry over into the next.
class LexerTest : public ::testing::Test {
protected:
    // The order matters: the lexer is set up on a runtime that is already running.
    void SetUp() override {
        start_core_runtime();
        lexer::init();
    }
    void TearDown() override {
        stop_core_runtime();
    }

    // Without the one option the result is a block of the top-level values, so "1" gives a block
    // holding one integer. A syntax error leaves through error::Raised and no cell is returned. A
    // listener in the options is a pointer and must outlive the call.
    static Cell load(std::string_view text, lexer::Options options = {}) {
        Cell out = unset_cell;
        lexer::scan_buffer(&out, reinterpret_cast<const uint8_t*>(text.data()), text.size(), options);
        return out;
    }
    // Counts the whole buffer from its head and ignores the cell's own position in w1.
    static uint32_t length_of(const Cell& series) { return series::buffer(series.w2)->length(); }
    // Points into the block's buffer, not at a copy.
    static Cell* cells_of(const Cell& block) { return series::buffer(block.w2)->cells(); }
};

inline std::string type_name(TypeId t) {
    // Indexed by the number of the TypeId, so the order here must follow the enum: 5 is block!, 11
    // is integer!, 15 is word!. A type added in the middle of the enum needs its name at the same
    // place.
    static constexpr const char* names[] = {
        "?", "datatype!", "unset!", "none!", "logic!", "block!", "paren!", "string!", "file!", "url!",
        "char!", "integer!", "float!", "symbol!", "context!", "word!", "set-word!", "lit-word!", "get-word!",
        "refinement!", "issue!", "native!", "action!", "op!", "function!", "path!", "lit-path!", "set-path!",
        "get-path!", "routine!", "bitset!", "triple!", "object!", "typeset!", "error!", "vector!", "hash!",
        "pair!", "percent!", "tuple!", "map!", "binary!", "series!", "time!", "tag!", "email!", "handle!",
        "date!", "port!", "money!", "ref!", "point2D!", "point3D!", "image!", "event!"};
    return to_int(t) < std::size(names) ? names[to_int(t)] : "?";
}

inline std::string text_of_series(const Cell& c) {
    const series::Buffer* b = series::buffer(c.w2);
    std::string out;
    // w1 is the position of the value in its series, so a value past the head renders its tail
    // only.
    for (uint32_t i = c.w1; i < b->length(); i++) {
        // Must start at zero because the copy fills just unit() bytes. On a little-endian machine
        // these are the low ones, so é reads as E9 whatever the width of the buffer.
        uint32_t cp = 0;
        std::memcpy(&cp, b->at(i), b->unit());
        if (cp < 0x80) out += static_cast<char>(cp);
        else {
            char buf[16];
            std::snprintf(buf, sizeof buf, "^(%X)", cp);
            out += buf;
        }
    }
    return out;
}

// "type value": a rendering of the payload that shows what was loaded.
inline std::string show(const Cell& c) {
    // The type decides which words of the cell carry the payload, so reading a field outside its
    // own case would show unrelated bits.
    const TypeId t = type_of(c);
    std::string out = type_name(t) + " ";
    char buf[64];
    switch (t) {
        case TypeId::integer: out += std::to_string(get_int(c)); break;
        case TypeId::char_: out += std::to_string(c.w2); break;
        case TypeId::logic: out += c.w1 ? "true" : "false"; break;
        case TypeId::datatype: out += type_name(static_cast<TypeId>(c.w1)); break;
        // These types have no payload, so the blank after the name is taken off again.
        case TypeId::none: case TypeId::unset: out.pop_back(); break;
        // All three store a double: 50% shows as 0.5 and the time 1:30 as 5400 seconds.
        case TypeId::float_: case TypeId::percent: case TypeId::time:
            out += std::string(float_text::form(get_double(c), 0, false).view());
            break;
        case TypeId::pair:
            // The casts let negative halves print with their sign, as in -1x-2.
            out += std::to_string(static_cast<int32_t>(c.w2)) + "x" + std::to_string(static_cast<int32_t>(c.w3));
            break;
        case TypeId::point2d: case TypeId::point3d: {
            float f[3];
            // The coordinates lie in the three words from w1 on. The two-value format leaves f[2]
            // unused, which printf allows.
            std::memcpy(f, &c.w1, sizeof f);
            std::snprintf(buf, sizeof buf, t == TypeId::point2d ? "(%g, %g)" : "(%g, %g, %g)", f[0], f[1], f[2]);
            out += buf;
            break;
        }
        case TypeId::tuple: {
            // The number of parts is kept in the header and the parts are one byte each from w1
            // on, which leaves room for 12.
            const uint32_t n = (c.header & cell_flag::tuple_length_mask) >> cell_flag::tuple_length_shift;
            uint8_t bytes[12];
            std::memcpy(bytes, &c.w1, 12);
            for (uint32_t i = 0; i < n; i++) out += (i ? "." : "") + std::to_string(bytes[i]);
            break;
        }
        case TypeId::date: {
            // The year starts at bit 17, the month takes bits 12 to 15 and the day bits 7 to 11.
            // For 2024-1-15 without a time, month and day add 4096 + 1920 to the shifted year.
            const uint32_t w = c.w1;
            std::snprintf(buf, sizeof buf, "%u-%u-%u", w >> 17, (w >> 12) & 15, (w >> 7) & 31);
            out += buf;
            // Bit 16 marks a date with a time. Only then are the seconds and the 7 zone bits
            // printed, so a time of midnight still differs from no time.
            if (w & (1u << 16)) {
                std::snprintf(buf, sizeof buf, " t=%g z=%u", get_double(c), w & 0x7F);
                out += buf;
            }
            break;
        }
        case TypeId::money: {
            // Byte 0 is the currency, the other 11 hold 22 decimal digits, two per byte with the
            // high half first.
            uint8_t p[12];
            std::memcpy(p, &c.w1, 12);
            if (c.header & cell_flag::money_negative) out += "-";
            out += "cur" + std::to_string(p[0]) + " ";
            for (int k = 0; k < 22; k++) {
                // 17 digits precede the point and 5 follow. For $1.50 the digits k = 16 and k = 17
                // share p[9], which is 0x15: the 1 is printed, then the point, then the 5.
                if (k == 17) out += ".";
                out += static_cast<char>('0' + ((k % 2 ? p[1 + k / 2] : p[1 + k / 2] >> 4) & 15));
            }
            break;
        }
        case TypeId::binary: {
            const series::Buffer* b = series::buffer(c.w2);
            out += "#{";
            for (uint32_t i = 0; i < b->length(); i++) {
                std::snprintf(buf, sizeof buf, "%02X", b->head_ptr()[i]);
                out += buf;
            }
            out += "}";
            break;
        }
        case TypeId::string: case TypeId::file: case TypeId::url: case TypeId::tag: case TypeId::email:
        case TypeId::ref:
            // Quotes inside the text are not escaped, so expected strings contain them bare.
            out += "\"" + text_of_series(c) + "\"";
            break;
        case TypeId::word: case TypeId::set_word: case TypeId::lit_word: case TypeId::get_word:
        case TypeId::refinement: case TypeId::issue:
            // The spelling carries no colon, quote or slash; the type name in front tells a: from
            // :a.
            out += std::string(symbol::spelling(word::symbol_of(c)));
            break;
        case TypeId::block: case TypeId::paren: case TypeId::path: case TypeId::lit_path:
        case TypeId::set_path: case TypeId::get_path: case TypeId::map: {
            const series::Buffer* b = series::buffer(c.w2);
            out += "[";
            for (uint32_t i = 0; i < b->length(); i++) {
                const Cell& e = reinterpret_cast<const Cell*>(b->head_ptr())[i];
                if (i) out += " ";
                // The marker belongs to the element's own cell, so the container prints it and a
                // value shown by itself has none. A map is printed the same way, as a flat row of
                // keys and values.
                if (e.header & cell_flag::new_line) out += "|";
                out += show(e);
            }
            out += "]";
            break;
        }
        default: out += "?"; break;
    }
    return out;
}

// The message of a syntax error as the console words it.
inline std::string message_of(const error::Raised& e) {
    auto arg = [&](int i) -> std::string {
        const Cell& c = e.args[i];
        switch (type_of(c)) {
            case TypeId::string: return text_of_series(c);
            case TypeId::char_: return std::string(1, static_cast<char>(c.w2));
            case TypeId::datatype: return type_name(static_cast<TypeId>(c.w1));
            default: return "?";
        }
    };
    std::string id(error::spelling(e.id));
    if (id == "missing") return arg(0) + " missing " + arg(1) + " at " + arg(2);
    if (id == "invalid") return arg(0) + " " + arg(1) + " invalid at " + arg(2);
    // Other errors use the first argument as the line and the last as the excerpt, so at least one
    // argument must be present.
    return arg(0) + " " + id + " at " + arg(e.arg_count - 1);
}

}  // namespace qor::test
