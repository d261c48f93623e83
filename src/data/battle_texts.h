// The battle texts: every name and line the battle and camp screens show,
// looked up by a group number and an id in the value document "btText".
//
// The document's root object holds the groups (member names are the group
// numbers in decimal), each an object of entries (member names are the ids
// in decimal). An entry is a text, its main text, or an array: the first
// item is the main text and, with two items or more, every item in order
// is also the entry's list (so list position 0 repeats the main text).
// Numbers read as their decimal text, null items as the empty text.
//
// The table is read once, on the first look-up, under the text render lock,
// and never again; its entries live for the rest of the run. What the
// document gets wrong is logged as a warning of "battle\btText" and the rest
// still loads.
#pragma once

#include <cstdint>
#include <span>

#include "files/string_cast.h"
#include "olib/shared_string.h"
#include "platform/format.h"

namespace orvik::Info {

// Reads "btText" into the process-wide table now. The look-ups below call it
// themselves (once); nothing else needs to. The warnings:
//   "btText load error."                 the file is missing or unreadable;
//   "btText unknown root type."          the root is no object with members;
//   "btText unknown group type."         a group is no object (skipped);
//   "btText unknown value type. <name>"  an entry is neither a text nor an
//                                        array (skipped).
// A later text for the same group and id replaces the main text; a later
// list for the same id is appended to the earlier one. An empty array is
// skipped.
void load_bt_text();

// The main text of (group, id), or null when there is none. The entry
// lives for the run; its wide form (text_holder_t::wide) is made on first
// use and kept, by the one thread that draws the texts. Callers show a
// missing entry as the empty text.
const text_holder_t* find_bt_text(std::int32_t group, std::int32_t id);

// Index 0: the main text, as find_bt_text. Index 1 and up: the text at that
// position of the entry's list; null when the entry has no list (a single
// text, or an array of one item) or the index is not below its length.
const text_holder_t* find_bt_text_entry(std::int32_t group, std::int32_t id, std::uint32_t index);

// The group-0 text of the id used as a pattern for the arguments, through
// the checked formatter: a text that holds %n, or does not match the
// arguments, gives the empty text and a log line with the pattern. A text
// from data never reaches the C library's printf. The battle screens reach
// it as Battle::format_battle_text; the rules call it directly.
shared_wstring_t vformat_bt_text(std::int32_t id, std::span<const platform::fmt_arg_t> args);
template <typename... A>
shared_wstring_t format_bt_text(std::int32_t id, const A&... args) {
    const platform::fmt_arg_t list[] = {platform::fmt_arg_t(args)..., platform::fmt_arg_t(0)};
    return vformat_bt_text(id, std::span<const platform::fmt_arg_t>(list, sizeof...(A)));
}

// For tests: the next look-up reads the document again, into a fresh table.
// Entries handed out before stay valid (the old table is kept to the end of
// the run), but they are no longer what the look-ups answer.
void set_bt_text_needs_load();

}  // namespace orvik::Info
