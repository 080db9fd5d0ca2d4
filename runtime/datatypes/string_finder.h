// Repeated searches of one string for one value: the pattern is read once
// (folded when case is ignored), then found from any position as the find
// action finds it forward, one character at a time.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/core/cell.h"

namespace qor::string_type {

// What is looked for: a run of code points, or a set of them.
struct Pattern {
    std::u32string chars;
    const Cell* bitset = nullptr;
};

class Finder {
public:
    // The value as find reads it in the series (a formed value's text, a
    // bitset, a binary's bytes in a binary); case-sensitive or not.
    Finder(const Cell& series, const Cell& value, bool case_sensitive);
    Finder(const Finder&) = delete;
    Finder& operator=(const Finder&) = delete;

    // The units one match covers; 0 for an empty pattern, which matches
    // nowhere.
    [[nodiscard]] uint32_t size() const;

    // The position (from the head) of the first match at or after `from`
    // in the series, or -1.
    [[nodiscard]] int64_t next(const Cell& series, uint32_t from) const;

private:
    Pattern pattern_;
    Cell bitset_;
    std::string bytes_;  // the pattern as 1-byte characters, when it has only those
    bool narrow_ = true;
    bool fold_;
};

}  // namespace qor::string_type
