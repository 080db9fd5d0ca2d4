// Repeated searches of one string for one value: the pattern is read once
// (folded when case is ignored), then found from any position as the find
// action finds it forward, one character at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/core/cell.h"

namespace qor::string_type {

// The code points of a pattern: kept in place up to `inline_count`, the
// length of nearly every text searched for, so that a search allocates
// nothing; a longer pattern moves them to the heap.
class PatternChars {
public:
    static constexpr size_t inline_count = 32;

    void reserve(size_t n) {
        if (n > inline_count) spill(n);
    }
    void push_back(char32_t c) {
        if (!spilled_ && size_ == inline_count) spill(size_ + 1);
        if (spilled_) heap_.push_back(c);
        else in_place_[size_] = c;
        size_++;
    }
    [[nodiscard]] size_t size() const { return size_; }
    [[nodiscard]] char32_t* begin() { return spilled_ ? heap_.data() : in_place_.data(); }
    [[nodiscard]] const char32_t* begin() const { return spilled_ ? heap_.data() : in_place_.data(); }
    [[nodiscard]] char32_t* end() { return begin() + size_; }
    [[nodiscard]] const char32_t* end() const { return begin() + size_; }
    [[nodiscard]] char32_t operator[](size_t i) const { return begin()[i]; }

private:
    void spill(size_t n) {
        if (!spilled_) heap_.assign(in_place_.data(), size_);
        spilled_ = true;
        heap_.reserve(n);
    }

    std::array<char32_t, inline_count> in_place_{};
    std::u32string heap_;
    size_t size_ = 0;
    bool spilled_ = false;
};

// What is looked for: a run of code points, or a set of them.
struct Pattern {
    PatternChars chars;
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
