// Each datatype's row in the type table: every type of the type list is
// registered under its name with its roles and QORBIN record given, and
// the flags, records, hashers, set routines, identity words, do forms and
// number routines agree with one another.
#include "tests/unit/datatypes/fixture.h"

#include <algorithm>
#include <initializer_list>

#include "runtime/datatypes/registry.h"
#include "runtime/datatypes/vector.h"
#include "runtime/hash/hash_table.h"

namespace qor::test {
namespace {

using TypeRowsTest = DatatypeTest;
using qorbin::Record;

// Every id of the type list, 1 to type_count.
std::vector<TypeId> listed_types() {
    std::vector<TypeId> ids;
    for (uint32_t t = 1; t <= type_count; t++) ids.push_back(static_cast<TypeId>(t));
    return ids;
}

TEST_F(TypeRowsTest, EveryListedTypeIsRegisteredWithItsWholeRow) {
    for (TypeId t : listed_types()) {
        const datatype::TypeEntry& e = datatype::entry(t);
        SCOPED_TRACE(type_names[to_int(t)]);
        EXPECT_TRUE(datatype::is_registered(t));
        EXPECT_EQ(e.name, type_names[to_int(t)]);
        EXPECT_TRUE(e.traits_given) << "the registration gives no flags and record";
        // The registration adds roles only: the groups come from the type list.
        EXPECT_EQ(detail::type_flag_table[to_int(t)] & type_flag::groups, type_groups[to_int(t)]);
    }
    EXPECT_EQ(datatype::highest_type_id(), static_cast<int>(type_count));
}

TEST_F(TypeRowsTest, GroupsAndRecordsAgree) {
    for (TypeId t : listed_types()) {
        SCOPED_TRACE(type_names[to_int(t)]);
        const Record r = datatype::record(t);
        EXPECT_EQ(is_any_block(t), r == Record::block);
        EXPECT_EQ(is_any_string(t) || t == TypeId::binary, r == Record::text);
        EXPECT_TRUE(is_series(t) || !(is_any_string(t) || is_any_block(t)));
        EXPECT_TRUE(!is_any_list(t) || is_any_block(t));
        EXPECT_EQ(is_word_like(t), r == Record::word || r == Record::issue);
        EXPECT_TRUE(!is_any_word(t) || (is_word_like(t) && r == Record::word));
        EXPECT_EQ(is_any_word(t), t == TypeId::word || t == TypeId::set_word || t == TypeId::lit_word ||
                                      t == TypeId::get_word);
        EXPECT_FALSE(type_has(t, type_flag::has_context) &&
                     (is_series(t) || type_has(t, type_flag::held_in_cell)));
        // A value kept whole in its cell is no series and is written as itself.
        if (type_has(t, type_flag::held_in_cell)) {
            EXPECT_FALSE(is_series(t));
            EXPECT_NE(r, Record::none);
            EXPECT_NE(r, Record::refused);
        }
    }
    // Only the two types no value has go without a record.
    for (TypeId t : listed_types())
        EXPECT_EQ(datatype::record(t) == Record::none, t == TypeId::symbol || t == TypeId::series)
            << type_names[to_int(t)];
}

TEST_F(TypeRowsTest, MapKeysHashAndLiteralsAreData) {
    for (TypeId t : listed_types()) {
        SCOPED_TRACE(type_names[to_int(t)]);
        // A key finds its slot through its type's hasher.
        if (type_has(t, type_flag::map_key)) {
            EXPECT_NE(hashtable::value_hasher(to_int(t)), nullptr);
        }
        // A literal is data QORBIN can write: no function, context or word.
        if (type_has(t, type_flag::literal)) {
            const Record r = datatype::record(t);
            EXPECT_TRUE(r != Record::none && r != Record::refused && r != Record::word && r != Record::native &&
                        r != Record::function && r != Record::object);
            EXPECT_FALSE(type_has(t, type_flag::has_context));
        }
    }
    // The roles of a few types, as the language uses them.
    EXPECT_TRUE(type_has(TypeId::block, type_flag::literal));
    EXPECT_FALSE(type_has(TypeId::paren, type_flag::literal));
    EXPECT_FALSE(type_has(TypeId::word, type_flag::literal));
    EXPECT_TRUE(type_has(TypeId::issue, type_flag::map_key));
    EXPECT_FALSE(type_has(TypeId::block, type_flag::map_key));
    EXPECT_FALSE(type_has(TypeId::none, type_flag::map_key));
    EXPECT_TRUE(type_has(TypeId::point3d, type_flag::held_in_cell));
    EXPECT_FALSE(type_has(TypeId::float_, type_flag::held_in_cell));
}

TEST_F(TypeRowsTest, SetRoutinesBelongToTheSetTypes) {
    for (TypeId t : listed_types()) {
        const bool has = datatype::set_routine(t) != nullptr;
        const bool expected = t == TypeId::block || t == TypeId::hash || t == TypeId::string ||
                              t == TypeId::bitset || t == TypeId::typeset || t == TypeId::date;
        EXPECT_EQ(has, expected) << type_names[to_int(t)];
    }
    EXPECT_EQ(datatype::set_routine(TypeId::block), datatype::set_routine(TypeId::hash));
}

// The number a type holds agrees with the record its values are written
// in, and the types that meet a number in arithmetic by a routine of their
// own are the composite ones, money! and vector!.
TEST_F(TypeRowsTest, NumberFormsAgreeWithRecords) {
    for (TypeId t : listed_types()) {
        SCOPED_TRACE(type_names[to_int(t)]);
        const Record r = datatype::record(t);
        const bool whole = type_has(t, type_flag::whole), real = type_has(t, type_flag::real);
        EXPECT_EQ(whole, r == Record::integer || r == Record::char_);
        EXPECT_EQ(real, r == Record::double_ || r == Record::percent);
        EXPECT_FALSE(whole && real);
        EXPECT_TRUE(!type_has(t, type_flag::number) || whole || real);
        EXPECT_TRUE(!type_has(t, type_flag::ratio) || (real && type_has(t, type_flag::number)));
        EXPECT_TRUE(!type_has(t, type_flag::composite) || type_has(t, type_flag::held_in_cell));
        const bool meets_numbers =
            type_has(t, type_flag::composite) || t == TypeId::money || t == TypeId::vector;
        EXPECT_EQ(datatype::number_first(t) != nullptr, meets_numbers);
    }
    // The language's number! is integer!, float! and percent!; a character
    // holds a whole number and a time! a double, neither being one.
    for (TypeId t : listed_types())
        EXPECT_EQ(type_has(t, type_flag::number), t == TypeId::integer || t == TypeId::float_ || t == TypeId::percent)
            << type_names[to_int(t)];
    EXPECT_TRUE(type_has(TypeId::char_, type_flag::whole));
    EXPECT_TRUE(type_has(TypeId::time, type_flag::real));
    EXPECT_FALSE(type_has(TypeId::float_, type_flag::ratio));
    EXPECT_FALSE(type_has(TypeId::date, type_flag::composite));
}

// A vector's element types are the numbers of number! and char!, in the
// sizes each allows; no other type is an element in any size.
TEST_F(TypeRowsTest, VectorElementsAreTheNumbersAndCharacters) {
    for (TypeId t : listed_types()) {
        SCOPED_TRACE(type_names[to_int(t)]);
        std::vector<uint32_t> units;
        for (uint32_t unit : {1u, 2u, 3u, 4u, 8u, 16u})
            if (vector_type::valid_element(t, unit)) units.push_back(unit);
        const std::vector<uint32_t> expected = t == TypeId::integer || t == TypeId::char_ ? std::vector<uint32_t>{1, 2, 4}
                                               : t == TypeId::float_                      ? std::vector<uint32_t>{4, 8}
                                               : t == TypeId::percent                     ? std::vector<uint32_t>{8}
                                                                                          : std::vector<uint32_t>{};
        EXPECT_EQ(units, expected);
    }
}

// The types that order by identity or truth in sorting and searching
// register that order; every other type orders by its compare routine.
TEST_F(TypeRowsTest, OrdersBelongToTheIdentityTypes) {
    for (TypeId t : listed_types()) {
        const bool expected = t == TypeId::logic || t == TypeId::native || t == TypeId::action || t == TypeId::op ||
                              t == TypeId::function || t == TypeId::routine;
        EXPECT_EQ(datatype::order(t) != nullptr, expected) << type_names[to_int(t)];
    }
}

bool one_of(TypeId t, std::initializer_list<TypeId> types) {
    return std::find(types.begin(), types.end(), t) != types.end();
}

// Which words of the cell make a value itself for same?: every type's
// registered words against the cell layout it keeps.
TEST_F(TypeRowsTest, IdentityWordsFollowTheCells) {
    namespace id = datatype::identity;
    for (TypeId t : listed_types()) {
        SCOPED_TRACE(type_names[to_int(t)]);
        const uint8_t words = datatype::identity_of(t);
        const uint8_t expected = one_of(t, {TypeId::none, TypeId::unset})                                 ? 0
                                 : one_of(t, {TypeId::integer, TypeId::char_, TypeId::bitset})            ? id::w2
                                 : one_of(t, {TypeId::logic, TypeId::datatype, TypeId::object})           ? id::w1
                                 : one_of(t, {TypeId::float_, TypeId::percent, TypeId::time, TypeId::pair,
                                              TypeId::op})                                                ? id::w2 | id::w3
                                 : one_of(t, {TypeId::native, TypeId::action, TypeId::point2d})           ? id::w1 | id::w2
                                 : one_of(t, {TypeId::tuple, TypeId::money})                              ? id::by_value
                                 : is_series(t)                                                           ? id::w1 | id::w2
                                                                                                          : id::payload;
        EXPECT_EQ(words, expected);
        // A series is itself by its buffer and position; strict equality
        // stands in only for values kept whole in their cells.
        if (is_series(t)) { EXPECT_EQ(words, id::w1 | id::w2); }
        if (words & id::by_value) { EXPECT_TRUE(type_has(t, type_flag::held_in_cell)); }
    }
}

// What do makes of each type: blocks run, the word and path forms
// evaluate, text loads, an error raises, and everything else is itself.
TEST_F(TypeRowsTest, DoFormsFollowTheGroups) {
    using datatype::DoForm;
    for (TypeId t : listed_types()) {
        SCOPED_TRACE(type_names[to_int(t)]);
        const DoForm f = datatype::do_form(t);
        EXPECT_EQ(f == DoForm::block, is_any_list(t));
        EXPECT_EQ(f == DoForm::word, t == TypeId::word);
        EXPECT_EQ(f == DoForm::path, t == TypeId::path);
        EXPECT_EQ(f == DoForm::expression, (is_any_word(t) || (is_any_block(t) && !is_any_list(t))) &&
                                               t != TypeId::word && t != TypeId::path);
        EXPECT_EQ(f == DoForm::source, t == TypeId::string);
        EXPECT_EQ(f == DoForm::raise, t == TypeId::error);
        // Data that evaluates to itself is itself to do, blocks aside.
        if (type_has(t, type_flag::literal) && !is_any_block(t) && t != TypeId::string) { EXPECT_EQ(f, DoForm::itself); }
    }
}

// What the evaluator does with each type met in code: each word and path
// form its own evaluation, a paren runs, the callables call (an operator
// alone is refused), an issue is checked, and all the rest is itself.
TEST_F(TypeRowsTest, EvaluationsFollowTheSyntax) {
    using datatype::Evaluation;
    const std::pair<TypeId, Evaluation> own[] = {
        {TypeId::paren, Evaluation::paren},       {TypeId::word, Evaluation::word},
        {TypeId::set_word, Evaluation::set_word}, {TypeId::get_word, Evaluation::get_word},
        {TypeId::lit_word, Evaluation::lit_word}, {TypeId::issue, Evaluation::issue},
        {TypeId::path, Evaluation::path},         {TypeId::set_path, Evaluation::set_path},
        {TypeId::get_path, Evaluation::get_path}, {TypeId::lit_path, Evaluation::lit_path},
        {TypeId::op, Evaluation::op},
    };
    for (TypeId t : listed_types()) {
        SCOPED_TRACE(type_names[to_int(t)]);
        Evaluation expected = type_has(t, type_flag::callable) ? Evaluation::function : Evaluation::itself;
        for (const auto& [type, evaluation] : own)
            if (type == t) expected = evaluation;
        EXPECT_EQ(datatype::evaluation(t), expected);
        EXPECT_EQ(datatype::entry(t).evaluation, expected);
        // A value that is itself to the evaluator is neither a word nor a path form.
        if (expected == Evaluation::itself) { EXPECT_FALSE(is_any_word(t) || (is_any_block(t) && !is_any_list(t))); }
    }
}

// The sign belongs to the numbers of number!, time! and money!; the zero
// test to every type holding a number, the composites and money!; max
// and min component by component to the composites.
TEST_F(TypeRowsTest, SignsZeroTestsAndMaxMinBelongToTheNumbers) {
    for (TypeId t : listed_types()) {
        SCOPED_TRACE(type_names[to_int(t)]);
        const bool sign = datatype::sign(t) != nullptr, zero = datatype::zero_test(t) != nullptr;
        EXPECT_EQ(sign, type_has(t, type_flag::number) || t == TypeId::time || t == TypeId::money);
        EXPECT_EQ(zero, type_has(t, type_flag::whole | type_flag::real | type_flag::composite) || t == TypeId::money);
        EXPECT_TRUE(!sign || zero);
        EXPECT_EQ(datatype::max_min(t) != nullptr, type_has(t, type_flag::composite));
    }
}

// What code reaches through a value: calls, references beyond the cells,
// and the types that to and make build as data alone.
TEST_F(TypeRowsTest, ReachFlagsPartTheTypes) {
    for (TypeId t : listed_types()) {
        SCOPED_TRACE(type_names[to_int(t)]);
        const bool callable = type_has(t, type_flag::callable), refs = type_has(t, type_flag::references);
        const bool plain = type_has(t, type_flag::plain_make);
        EXPECT_EQ(callable, one_of(t, {TypeId::native, TypeId::action, TypeId::op, TypeId::function, TypeId::routine}));
        EXPECT_EQ(refs, one_of(t, {TypeId::object, TypeId::error, TypeId::port, TypeId::map, TypeId::event,
                                   TypeId::handle, TypeId::context}));
        // Every context but a function's is a reference.
        if (type_has(t, type_flag::has_context)) { EXPECT_TRUE(refs || callable); }
        // Plain makes are no code, words, calls or references: every other
        // type is, but for datatype!, unset! and image!, which are made
        // from specs that may hold code.
        EXPECT_EQ(plain, !(is_any_block(t) || is_word_like(t) || callable || refs ||
                           one_of(t, {TypeId::datatype, TypeId::unset, TypeId::image})));
        if (type_has(t, type_flag::literal) && !is_any_block(t)) { EXPECT_TRUE(plain); }
    }
}

// A registration whose row gives no traits is marked incomplete; giving
// them fills the row.
TEST_F(TypeRowsTest, ARowWithoutTraitsIsIncomplete) {
    constexpr TypeId spare = TypeId::triple;
    datatype::ActionRow row;
    datatype::register_type(spare, TypeId::none_id, row);
    EXPECT_FALSE(datatype::entry(spare).traits_given);
    EXPECT_EQ(datatype::record(spare), Record::none);
    row.traits(type_flag::map_key, Record::integer);
    datatype::register_type(spare, TypeId::none_id, row);
    EXPECT_TRUE(datatype::entry(spare).traits_given);
    EXPECT_TRUE(type_has(spare, type_flag::map_key));
    EXPECT_EQ(datatype::record(spare), Record::integer);
}

}  // namespace
}  // namespace qor::test
