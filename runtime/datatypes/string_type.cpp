// string!: registration, with the actions it owns and those it takes from
// series!.
#include "runtime/datatypes/registry.h"
#include "runtime/datatypes/string_actions.h"

namespace qor::string_type {

namespace {

// A string keeps its series; keys hash by their characters ignoring case.
void mark_string_value(Cell& c) {
    // A string cell made by text_buffer::make has its characters in w2 and 0 in w3, so the second
    // mark_series call can be handed the address of an empty slot.
    collector::mark_series(&c.w2);
    collector::mark_series(&c.w3);
}

// The hashtable qualifier matters: without it the name would find this function itself and the
// call would never end.
uint32_t hash_string_key(const Cell& key) {
    return hashtable::hash_string_key(key);
}

}  // namespace

// The row is filled before register_type hands it over. Actions given with own run the functions
// of string_actions.h, and those named in the loop are taken from the parent type, series!, passed
// at the end.
void init() {
    datatype::ActionRow row;
    row.own<Action::make>(make).own<Action::to>(to).own<Action::form>(form).own<Action::mold>(mold);
    row.own<Action::eval_path>(eval_path).own<Action::compare>(compare);
    row.own<Action::append>(append).own<Action::change>(change).own<Action::insert>(insert);
    row.own<Action::find>(find).own<Action::select>(select).own<Action::sort>(sort);
    row.own<Action::swap>(swap).own<Action::take>(take).own<Action::trim>(trim);
    // Inheritance is stated action by action, so an action that string! should share with series!
    // has to be named here.
    for (Action a : {Action::random, Action::reflect, Action::at, Action::back, Action::clear, Action::copy,
                     Action::head, Action::head_q, Action::index_q, Action::length_q, Action::move, Action::next,
                     Action::pick, Action::poke, Action::remove, Action::reverse, Action::skip, Action::tail,
                     Action::tail_q, Action::modify})
        row.inherit(a);
    row.mark(&mark_string_value).hash(&hash_string_key);
    row.traits(type_flag::literal | type_flag::map_key | type_flag::plain_make, qorbin::Record::text);
    row.on_do(datatype::DoForm::source);
    row.set_routine(&set_routine);
    datatype::register_type(TypeId::string, TypeId::series, row);
}

}  // namespace qor::string_type
