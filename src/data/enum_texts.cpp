/*
 * Turns battle data ids into text for logs, interface strings and a dialog. Debugging names are
 * constant strings, or a number formatted into the caller's buffer when the value has no name.
 * Icon tags share one path: an element, race, item or skill is reduced to an image id, the image
 * record is looked up, and its code is formatted. The option choices take their wording from the
 * battle texts, in a form a combo box can be filled from.
 */
#include "data/enum_texts.h"

#include <iterator>

#include "data/battle_texts.h"
#include "platform/format.h"

namespace orvik::Info {

namespace {

// The result points into the caller's buffer, so it lasts only as long as that buffer and until
// its next use.
const char* numbered(enum_text_buffer_t& buffer, const char* kind, std::int32_t value) {
    (void)platform::format_to(buffer, enum_text_buffer_size, std::string_view("%s(%d)"), kind, value);
    return buffer;
}

// Room for "{", eight hexadecimal digits, "}" and the terminator.
constexpr std::size_t icon_tag_buffer_size = 16;

// The item category byte and the category icons' image ids.
constexpr unsigned item_category_shift = 24;
constexpr IMAGE_ID image_of_category_17 = 3, image_of_category_18 = 2, image_of_category_19 = 1,
                   image_of_category_20 = 4;

shared_wstring_t tag_of_image(IMAGE_ID id) {
    const orvik::imageinf_t* record = find_imageinf(id);
    return record ? icon_tag(*record) : shared_wstring_t();
}

// The battle options in the order the dialog lists them; 3 is not offered.
constexpr std::int32_t offered_options[] = {0, 1, 2, 4};

}  // namespace

shared_wstring_t icon_tag(const orvik::imageinf_t& record) {
    char16_t buffer[icon_tag_buffer_size];
    (void)platform::format_to(buffer, std::size(buffer), std::u16string_view(u"{%02x}"), record.code);
    return shared_wstring_t(buffer);
}

// Element 3 asks for image 53. For element -1 the call repeats at most once, with the race's own
// element.
shared_wstring_t icon_of_element(std::int32_t element, const raceinf_t* race) {
    if (element >= first_element && element <= last_element) return tag_of_image(element_image_base + element);
    // The race's element is looked up without the race, so a race whose
    // own element is -1 gives none instead of asking again for ever.
    if (element == element_of_race && race) return icon_of_element(race->element, nullptr);
    return {};
}

shared_wstring_t element_icon_tag(gameid::RACE_ID race) {
    if (race == 0) return {};
    const raceinf_t* record = find_raceinf(race);
    // The bounds are checked here, so a race whose element is -1 gives no tag.
    if (!record || record->element < first_element || record->element > last_element) return {};
    return tag_of_image(element_image_base + record->element);
}

shared_wstring_t item_icon_tag(gameid::ITEM_ID item) {
    // The unsigned cast keeps the shift from copying the sign bit, so the category is always 0 to
    // 255: item 0x11000005 gives 17.
    switch (static_cast<std::uint32_t>(item) >> item_category_shift) {
        case 17: return tag_of_image(image_of_category_17);
        case 18: return tag_of_image(image_of_category_18);
        case 19: return tag_of_image(image_of_category_19);
        case 20: return tag_of_image(image_of_category_20);
        default: return {};
    }
}

shared_wstring_t skill_icon_tag(std::span<const Active::activeinf_t> rows, const raceinf_t* race) {
    if (rows.empty()) return {};
    const Active::activeinf_t& first = rows.front();
    // Tested before the element: a moving skill whose id has no category icon shows nothing and
    // does not fall back to its element.
    if (first.flags & (Active::flags::moving | Active::flags::moving_2))
        return item_icon_tag(static_cast<gameid::ITEM_ID>(first.id));
    return icon_of_element(first.element, race);
}

std::vector<option_entry_t> battle_option_choices() {
    std::vector<option_entry_t> out;
    out.reserve(std::size(offered_options));
    for (const std::int32_t id : offered_options) {
        option_entry_t entry;
        entry.id = id;
        // The text is copied into the entry. An option without a text is still listed, so its id
        // stays selectable.
        if (const text_holder_t* text = find_bt_text(option_text_group, id)) entry.text.assign(text->wide().view());
        out.push_back(std::move(entry));
    }
    return out;
}

bool fill_choice_box(platform::dialog_t& dialog, std::int32_t control_id, std::span<const option_entry_t> entries,
                     std::int32_t selected_id) {
    platform::combo_box_t* box = dialog.combo_box(control_id);
    if (!box) return false;
    box->reset_content();
    for (const option_entry_t& entry : entries) {
        // The line number comes from the box, so the data and the selection go to the line just
        // added.
        const std::int32_t line = box->add_string(entry.text);
        (void)box->set_item_data(line, static_cast<std::intptr_t>(control_id) + entry.id);
        // Item data carries the control id as an offset: control 1000 and entry 4 store 1004,
        // while the selection compares the bare entry id. If two entries share the selected id,
        // the later one ends up selected.
        if (entry.id == selected_id) (void)box->set_cur_sel(line);
    }
    return true;
}

const char* range_text(enum_text_buffer_t& buffer, RANGE_ID id) {
    switch (static_cast<std::uint32_t>(id)) {
        case 0: return "none";
        case 0x32000001u: return "it";
        case 0x32000002u: return "infinity";
        case 0x32100021u: return "near";
        default: return numbered(buffer, "range", id);
    }
}

// Named directions leave the buffer untouched, so callers must use the returned pointer and not
// the buffer.
const char* dir_text(enum_text_buffer_t& buffer, DIR_ID dir) {
    switch (dir) {
        case -2: return "all";
        case -1: return "unknown";
        case 0: return "north";
        case 1: return "east";
        case 2: return "south";
        case 3: return "west";
        default: return numbered(buffer, "dir", dir);
    }
}

const char* difficulty_text(enum_text_buffer_t& buffer, DIFFICULTY_ID difficulty) {
    switch (difficulty) {
        case -2: return "veryeasy";
        case -1: return "easy";
        case 0: return "normal";
        case 1: return "hard";
        default: return numbered(buffer, "difficulty", difficulty);
    }
}

LOG::logstream& write_narrow_text(LOG::logstream& stream, const char* text) {
    if (!text) return stream;
    // Going through unsigned char stops a byte such as 0xE9 from being sign-extended to 0xFFE9
    // where char is signed.
    for (; *text; ++text) stream << static_cast<char16_t>(static_cast<unsigned char>(*text));
    return stream;
}

}  // namespace orvik::Info
