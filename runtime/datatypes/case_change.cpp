// Changing case in place.
#include "runtime/datatypes/case_change.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "runtime/core/error_fire.h"
#include "runtime/datatypes/string_core.h"
#include "runtime/hash/hash_table.h"
#include "runtime/memory/series.h"
#include "runtime/unicode/string_codec.h"

namespace qor::unicode {

namespace {

// Converts `count` characters of one unit width in place, up to the first
// whose converted form does not fit that width; answers how many it did.
template <typename Unit>
int64_t convert_units(uint8_t* at, int64_t count, CaseDirection direction) {
    for (int64_t i = 0; i < count; i++, at += sizeof(Unit)) {
        Unit unit;
        std::memcpy(&unit, at, sizeof(Unit));
        const uint32_t converted = convert_case(unit, direction);
        if (converted > std::numeric_limits<Unit>::max()) return i;
        unit = static_cast<Unit>(converted);
        std::memcpy(at, &unit, sizeof(Unit));
    }
    return count;
}

[[noreturn]] void raise_bad_part(const Cell& part) {
    Cell refinement{to_int(TypeId::none), 0, 0, 0};
    if (NodeId symbols = hashtable::symbol_table()) {
        int32_t id = hashtable::intern_symbol(symbols, reinterpret_cast<const uint8_t*>("part"), 4, false);
        refinement = Cell{to_int(TypeId::refinement), 0, static_cast<uint32_t>(id), 0};
    }
    error::fire(error::Id::invalid_refine_arg, {refinement, part});
}

// How many characters from `index` the part argument covers.
int64_t part_count(const Cell& value, const Cell& part, int64_t available) {
    int64_t count;
    if (type_of(part) == TypeId::integer) {
        count = get_int(part);
    } else if (is_any_string(type_of(part)) && part.w2 == value.w2) {
        count = int64_t{part.w1} - int64_t{value.w1};
    } else {
        raise_bad_part(part);
    }
    return std::clamp<int64_t>(count, 0, available);
}

}  // namespace

void change_case(Cell& value, CaseDirection direction, const Cell* part) {
    if (type_of(value) == TypeId::char_) {
        value.w2 = convert_case(value.w2, direction);
        return;
    }
    series::Buffer* b = series::buffer(value.w2);
    uint32_t length = b->length();
    uint32_t index = std::min(value.w1, length);
    int64_t count = length - index;
    if (part) count = part_count(value, *part, count);
    // One pass in place; a character whose other case needs wider units
    // widens the string there (at most twice), and the pass goes on.
    int64_t done = 0;
    while (done < count) {
        uint8_t* at = b->at(index + uint32_t(done));
        switch (b->unit()) {
            case 1: done += convert_units<uint8_t>(at, count - done, direction); break;
            case 2: done += convert_units<uint16_t>(at, count - done, direction); break;
            default: done += convert_units<uint32_t>(at, count - done, direction); break;
        }
        if (done < count) {
            const uint32_t wider = convert_case(str::get_char(b->at(index + uint32_t(done)), b->unit()), direction);
            b = widen(value.w2, wider > 0xFFFF ? 4 : 2);
        }
    }
}

}  // namespace qor::unicode
