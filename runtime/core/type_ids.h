// Datatype ids. These numbers are a contract: they are stored in every cell
// header, in typesets and in saved binary images, so they never change.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace qor {

// The groups of datatypes, tested by the layers below the datatypes too (the
// lexer, the hash tables, text), and so known from the type list itself:
// the other flags of a datatype come with its registration
// (datatypes/registry.h).
namespace type_flag {
inline constexpr uint32_t any_block = 1u << 0;   // a series of cells: block!, paren!, hash!, the paths
inline constexpr uint32_t any_string = 1u << 1;  // a series of characters: string!, file!, url!, tag!, email!, ref!
inline constexpr uint32_t series = 1u << 2;      // a series with an index: the two above, binary!, vector!, image!
inline constexpr uint32_t word_like = 1u << 3;   // the payload is a bound symbol: any-word!, refinement!, issue!
inline constexpr uint32_t any_list = 1u << 4;    // the cells of a list, no path: block!, paren!, hash!
inline constexpr uint32_t any_word = 1u << 5;    // the language's any-word!: word!, set-word!, lit-word!, get-word!
inline constexpr uint32_t groups = any_block | any_string | series | word_like | any_list | any_word;
}  // namespace type_flag

// The group column of the type list.
namespace group {
inline constexpr uint32_t none = 0;
inline constexpr uint32_t cells = type_flag::any_block | type_flag::series;
inline constexpr uint32_t list = cells | type_flag::any_list;
inline constexpr uint32_t text = type_flag::any_string | type_flag::series;
inline constexpr uint32_t series = type_flag::series;
inline constexpr uint32_t word = type_flag::word_like;
inline constexpr uint32_t any_word = type_flag::word_like | type_flag::any_word;
}  // namespace group

// X(identifier, id, name, groups): every datatype, in id order, with the
// name the language spells it by and the groups it belongs to. The names
// are the first symbols the runtime interns, so symbol t names type t (see
// symbol_ids.h).
#define QOR_TYPES(X) \
    X(datatype, 1, "datatype!", group::none) \
    X(unset, 2, "unset!", group::none) \
    X(none, 3, "none!", group::none) \
    X(logic, 4, "logic!", group::none) \
    X(block, 5, "block!", group::list) \
    X(paren, 6, "paren!", group::list) \
    X(string, 7, "string!", group::text) \
    X(file, 8, "file!", group::text) \
    X(url, 9, "url!", group::text) \
    X(char_, 10, "char!", group::none) \
    X(integer, 11, "integer!", group::none) \
    X(float_, 12, "float!", group::none) \
    X(symbol, 13, "symbol!", group::none) \
    X(context, 14, "context!", group::none) \
    X(word, 15, "word!", group::any_word) \
    X(set_word, 16, "set-word!", group::any_word) \
    X(lit_word, 17, "lit-word!", group::any_word) \
    X(get_word, 18, "get-word!", group::any_word) \
    X(refinement, 19, "refinement!", group::word) \
    X(issue, 20, "issue!", group::word) \
    X(native, 21, "native!", group::none) \
    X(action, 22, "action!", group::none) \
    X(op, 23, "op!", group::none) \
    X(function, 24, "function!", group::none) \
    X(path, 25, "path!", group::cells) \
    X(lit_path, 26, "lit-path!", group::cells) \
    X(set_path, 27, "set-path!", group::cells) \
    X(get_path, 28, "get-path!", group::cells) \
    X(routine, 29, "routine!", group::none) \
    X(bitset, 30, "bitset!", group::none) \
    X(triple, 31, "triple!", group::none) \
    X(object, 32, "object!", group::none) \
    X(typeset, 33, "typeset!", group::none) \
    X(error, 34, "error!", group::none) \
    X(vector, 35, "vector!", group::series) \
    X(hash, 36, "hash!", group::list) \
    X(pair, 37, "pair!", group::none) \
    X(percent, 38, "percent!", group::none) \
    X(tuple, 39, "tuple!", group::none) \
    X(map, 40, "map!", group::none) \
    X(binary, 41, "binary!", group::series) \
    X(series, 42, "series!", group::none) \
    X(time, 43, "time!", group::none) \
    X(tag, 44, "tag!", group::text) \
    X(email, 45, "email!", group::text) \
    X(handle, 46, "handle!", group::none) \
    X(date, 47, "date!", group::none) \
    X(port, 48, "port!", group::none) \
    X(money, 49, "money!", group::none) \
    X(ref, 50, "ref!", group::text) \
    X(point2d, 51, "point2D!", group::none) \
    X(point3d, 52, "point3D!", group::none) \
    X(image, 53, "image!", group::series) \
    X(event, 54, "event!", group::none)

enum class TypeId : uint8_t {
    none_id = 0,  // no type: the end marker of tables
#define QOR_TYPE_ENUM(identifier, id, name, groups) identifier = id,
    QOR_TYPES(QOR_TYPE_ENUM)
#undef QOR_TYPE_ENUM
};

// The number of datatypes: ids 1 to type_count.
inline constexpr uint32_t type_count = 0
#define QOR_TYPE_COUNT(identifier, id, name, groups) +1
    QOR_TYPES(QOR_TYPE_COUNT)
#undef QOR_TYPE_COUNT
    ;

// The names by id (entry 0 is empty).
inline constexpr std::string_view type_names[type_count + 1] = {
    "",
#define QOR_TYPE_NAME(identifier, id, name, groups) name,
    QOR_TYPES(QOR_TYPE_NAME)
#undef QOR_TYPE_NAME
};

// The ids run from 1 without a gap, so an id indexes type_names.
inline constexpr bool ids_in_order = [] {
    uint32_t expected = 1;
    bool ok = true;
#define QOR_TYPE_CHECK(identifier, id, name, groups) ok = ok && (id) == expected++;
    QOR_TYPES(QOR_TYPE_CHECK)
#undef QOR_TYPE_CHECK
    return ok;
}();
static_assert(ids_in_order);

// Room in the type and action tables: ids 0 to 56.
inline constexpr int type_table_size = 57;
static_assert(type_count < type_table_size);

[[nodiscard]] constexpr uint8_t to_int(TypeId t) { return static_cast<uint8_t>(t); }

// The flags a datatype's registration adds to its groups: the roles its
// values may take.
namespace type_flag {
inline constexpr uint32_t literal = 1u << 8;        // evaluates to itself and names, calls or groups nothing
inline constexpr uint32_t map_key = 1u << 9;        // may be a key of a map!
inline constexpr uint32_t held_in_cell = 1u << 10;  // the whole value is in its cell: a changed part goes back to its container
inline constexpr uint32_t has_context = 1u << 11;   // the value is a context (w1): object!, error!, port!, function!
// The number a value holds, and how it is kept in the cell.
inline constexpr uint32_t whole = 1u << 12;         // a whole number, the int32 in w2: integer!, char!
inline constexpr uint32_t real = 1u << 13;          // a double in w2 and w3: float!, percent!, time!
inline constexpr uint32_t number = 1u << 14;        // one of the language's number!: integer!, float!, percent!
inline constexpr uint32_t ratio = 1u << 16;         // a number that is a ratio, shown in hundredths: percent!
inline constexpr uint32_t composite = 1u << 15;     // numeric components that arithmetic takes one by one: pair!, tuple!, the points
// What code can reach through a value.
inline constexpr uint32_t callable = 1u << 17;      // a value that calls: native!, action!, op!, function!, routine!
inline constexpr uint32_t references = 1u << 18;    // reaches values outside its own cells: a context, a map's entries, a host resource
inline constexpr uint32_t plain_make = 1u << 19;    // to and make of the type build data alone: no words, code or references
}  // namespace type_flag

// The groups of each type byte, from the type list.
inline constexpr std::array<uint32_t, 256> type_groups = [] {
    std::array<uint32_t, 256> table{};
#define QOR_TYPE_GROUPS(identifier, id, name, groups) table[id] = groups;
    QOR_TYPES(QOR_TYPE_GROUPS)
#undef QOR_TYPE_GROUPS
    return table;
}();

namespace detail {
// Every flag of each type byte: the groups from the start, the roles from
// each registration. Indexed by any type byte, so a corrupt cell finds an
// (empty) entry.
inline std::array<uint32_t, 256> type_flag_table = type_groups;
}  // namespace detail

[[nodiscard]] inline bool type_has(TypeId t, uint32_t flag) {
    return (detail::type_flag_table[to_int(t)] & flag) != 0;
}

// The group tests read the type list, so they hold before the boot and in
// constant expressions.
[[nodiscard]] constexpr bool is_any_block(TypeId t) { return (type_groups[to_int(t)] & type_flag::any_block) != 0; }
[[nodiscard]] constexpr bool is_any_string(TypeId t) { return (type_groups[to_int(t)] & type_flag::any_string) != 0; }
[[nodiscard]] constexpr bool is_series(TypeId t) { return (type_groups[to_int(t)] & type_flag::series) != 0; }
// The six datatypes whose payload is a word: the language's any-word!
// (word!, lit-word!, set-word!, get-word!) and also refinement! and issue!.
[[nodiscard]] constexpr bool is_word_like(TypeId t) { return (type_groups[to_int(t)] & type_flag::word_like) != 0; }
// The four of them that are the language's any-word!.
[[nodiscard]] constexpr bool is_any_word(TypeId t) { return (type_groups[to_int(t)] & type_flag::any_word) != 0; }
[[nodiscard]] constexpr bool is_any_list(TypeId t) { return (type_groups[to_int(t)] & type_flag::any_list) != 0; }

// The types whose whole value is in its cell, with nothing outside it to reach or to share: none,
// logic!, integer!, float!, char!, pair!, percent!, tuple!, time!, date!, money!.
inline constexpr uint64_t cell_whole_types = [] {
    uint64_t mask = 0;
    for (const TypeId t : {TypeId::none, TypeId::logic, TypeId::integer, TypeId::float_, TypeId::char_, TypeId::pair,
                           TypeId::percent, TypeId::tuple, TypeId::time, TypeId::date, TypeId::money})
        mask |= uint64_t{1} << to_int(t);
    return mask;
}();
[[nodiscard]] constexpr bool is_cell_whole(TypeId t) { return (cell_whole_types >> to_int(t) & 1) != 0; }

// The type a conversion reads its source as: any string as string!, any
// list as block!, every other type as itself. The make and to routines
// switch on it, so every member of a group converts as the group does.
[[nodiscard]] constexpr TypeId source_kind(TypeId t) {
    return is_any_string(t) ? TypeId::string : is_any_list(t) ? TypeId::block : t;
}

}  // namespace qor
