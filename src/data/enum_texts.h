// Battle data as text: the debugging names of range ids, directions and
// difficulties, written into log lines; the icon tags that interface texts
// embed to show an element's, an item category's or a skill's icon inline;
// and the battle option choices of the settings dialog.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "data/game_ids.h"
#include "data/media_records.h"
#include "data/skill_records.h"
#include "data/unit_records.h"
#include "olib/log_stream.h"
#include "olib/shared_string.h"
#include "platform/dialog_model.h"

namespace orvik::Info {

// A range shape's id: 0 "none", 0x32000001 the one cell, 0x32000002
// unlimited, 0x32100021 the near ring.
using RANGE_ID = std::int32_t;
// The four grid directions 0 north, 1 east, 2 south, 3 west; -1 unknown,
// -2 all.
using DIR_ID = std::int32_t;

// The caller's buffer for a value without a fixed name.
inline constexpr std::size_t enum_text_buffer_size = 256;
using enum_text_buffer_t = char[enum_text_buffer_size];

// Each answers a constant text, or the value's kind and number formatted
// "%s(%d)" into the buffer (then the buffer itself): range_text of
// 0x32100022 is "range(839909410)", dir_text of 4 "dir(4)", difficulty_text
// of 2 "difficulty(2)".
const char* range_text(enum_text_buffer_t& buffer, RANGE_ID id);
const char* dir_text(enum_text_buffer_t& buffer, DIR_ID dir);
const char* difficulty_text(enum_text_buffer_t& buffer, DIFFICULTY_ID difficulty);

// Writes a narrow text to a wide stream, each byte widened to one
// character (the enum texts are ASCII); a null text writes nothing.
LOG::logstream& write_narrow_text(LOG::logstream& stream, const char* text);

// Icon tags: "{" + the image record's icon code as two lower-case
// hexadecimal digits (at least two; "{%02x}") + "}", which interface text
// shows as that icon. A null string means no icon.

// The image ids of the fixed icons: 1 to 4 the item categories, 50 + e the
// element e (1 to 5).
inline constexpr IMAGE_ID element_image_base = 50;
inline constexpr std::int32_t first_element = 1;
inline constexpr std::int32_t last_element = 5;
// The element that stands for the user's race's own element.
inline constexpr std::int32_t element_of_race = -1;

// The tag of the record's code: code 7 gives "{07}", 171 "{ab}".
shared_wstring_t icon_tag(const orvik::imageinf_t& record);
// Element 1 to 5: the tag of image 50 + element, none when that image has
// no record. Element -1 with a race: the tag of the race's element. Any
// other element, or -1 without a race: none.
shared_wstring_t icon_of_element(std::int32_t element, const raceinf_t* race);
// The tag of the race's element (1 to 5); none for race 0, a race without a
// record, or an element outside 1 to 5.
shared_wstring_t element_icon_tag(gameid::RACE_ID race);
// The tag of the item's category (bits 24 to 31): 17 image 3, 18 image 2,
// 19 image 1, 20 image 4; none for another category or a missing image.
shared_wstring_t item_icon_tag(gameid::ITEM_ID item);
// The tag of an active skill, from its first row: a moving skill (flags
// 0x20 or 0x100) shows item_icon_tag of the row's id; otherwise its element
// as icon_of_element does, with the user's race for element -1. None for
// no rows.
shared_wstring_t skill_icon_tag(std::span<const Active::activeinf_t> rows, const raceinf_t* race);

// One line of an option list: its text and its id.
struct option_entry_t {
    std::u16string text;
    std::int32_t id = 0;
};

// The battle text group of the option texts.
inline constexpr std::int32_t option_text_group = 11;

// The battle options offered, ids 0, 1, 2 and 4 in this order (3 is not
// offered), each with its text of battle text group 11, empty when missing.
std::vector<option_entry_t> battle_option_choices();

// Fills the dialog's combo box: empties it, adds each entry's text in order
// with the item data control id + entry id, and selects the line of the
// selected id (none when no entry has it). False, with nothing changed,
// when the dialog has no combo box of that id.
bool fill_choice_box(platform::dialog_t& dialog, std::int32_t control_id, std::span<const option_entry_t> entries,
                     std::int32_t selected_id);

}  // namespace orvik::Info
