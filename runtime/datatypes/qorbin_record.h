// The QORBIN record of a datatype: the layout its values are written in,
// which each datatype names when it registers (registry.h) and the QORBIN
// encoder and decoder (qorbin/) follow.
#pragma once

#include <cstdint>

namespace qor::qorbin {

// The record a datatype's values are written in, named by the datatype's
// registration. The encoder refuses a value whose type has none, refused or
// context (a context travels only inside its owner); the decoder refuses a
// refused type by name and takes a type byte with no record as bad data.
enum class Record : uint8_t {
    none,      // no values to write: symbol!, series!, an id never registered
    refused,   // values that cannot travel: routine!, triple!, handle!, port!, event!
    bare,      // the header alone: unset!, none!
    datatype,  // the type id
    logic,
    integer,
    char_,
    double_,   // float!, time!: a whole number or the double
    percent,   // a whole number of hundredths or the double
    pair,
    point2,
    point3,
    date,
    typeset,
    tuple,
    money,
    issue,     // a symbol, never bound
    native,    // native!, action!: the id and the interface block
    op,        // the wrapped function's type and the function
    error,
    block,     // any-block!, hash!: the cells
    text,      // any-string!, binary!: the units
    bitset,
    vector,
    image,
    map,
    word,      // a word of the global context, or of an object or function
    object,
    function,
    context,
};

}  // namespace qor::qorbin
