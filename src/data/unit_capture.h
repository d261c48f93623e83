// The persistent units as one tagged value tree: the humans and valets with
// their levels, carried items and valet fields, the party, the order keys,
// the stock, the money, the difficulty and the two counters that name
// valets. Every save slot holds one, and the scripts keep one in memory
// before a battle (BTL_CaptureData, BTL_RestoreData). Main thread only.
#pragma once

#include <cstdint>
#include <vector>

namespace orvik::Data {

// Appends the encoded tree of the current units to the buffer (the unit
// model service's capture_units).
void write_unit_tree(std::vector<std::uint8_t>& buffer);
// Rebuilds every unit from a tree between the two positions, each field
// with its default when missing. The tree is read and checked before any
// unit changes: false when the bytes are not one whole document (a tree cut
// short, logged) or its root is no object, and an exception
// (std::runtime_error "no value") when a valet has no name, both with the
// previous units left in place. On success the units are reset and rebuilt.
bool read_unit_tree(const std::uint8_t* begin, const std::uint8_t* end);
// Whether the tree is whole as write_unit_tree writes it, so that
// read_unit_tree rebuilds every unit, the party and the money from it rather
// than defaults: an object with the five lists; the globals six, the money
// not below 0, the stock's ids and counts as many; the valets in threes, each a valet id of its own,
// a race and a body of nine parts with its name; the humans in twos; every
// party key one of those valets, once; every number a number. Nothing
// changes. A save slot is checked so before its load resets anything.
bool check_unit_tree(const std::uint8_t* begin, const std::uint8_t* end);

}  // namespace orvik::Data
