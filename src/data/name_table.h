// The name character table that the renaming screen offers: under each key
// character, the characters a name may be built from. It comes from the
// value document "btName2", whose root object's members are the entries: the
// first UTF-16 unit of a member's name is the key and the member's text the
// characters; a key met again appends its text to the entry ("a1": "xy" and
// "a2": "z" give "a" -> "xyz").
#pragma once

#include <map>

#include "olib/shared_string.h"

// Its own namespace: orvik::Info::name_table is the "btName" record table.
namespace orvik::Info::name_characters {

// Ordered by the key unit's value.
using name_table_t = std::map<char16_t, shared_wstring_t>;

// The run's table, read on the first call and kept. A missing or empty
// document, or a root that is no object, gives an empty table. Members are
// taken in document order; one whose value has no text (null, false, true,
// a container, an empty text) is skipped, and so is one with an empty name,
// which has no key character. Nothing is logged.
const name_table_t& name_table();

// For tests: the next name_table call reads the document again. Tables
// handed out before stay valid to the end of the run.
void drop_name_table();

}  // namespace orvik::Info::name_characters
