// The title screen's item files and the cells made from them. An item
// definition file is an array of 252-byte TitleItemRecord, an animation file
// an array of 48-byte TitleAnimationRecord (both in menus/title_process.h),
// little-endian and without header. They are read and written field by
// field, never copied as memory, so the files are the same on every machine;
// the title's item builder tool writes them with this same code.
//
// AppendTitleItems is the working part of CTitleProcess::AddItem, apart
// from the process-wide state, so that the cells of a record can be made
// for any page and set of flags.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "menus/title_process.h"

namespace menus {

inline constexpr std::size_t title_item_record_size = sizeof(TitleItemRecord);
inline constexpr std::size_t title_animation_record_size = sizeof(TitleAnimationRecord);

// The text that stands for "none" in a text field (and for "the title
// script" in scriptFile). A text that begins with it counts as none.
inline constexpr std::string_view title_record_none = "*";

// layout values of an item record; any other value puts every cell at the
// first position.
namespace title_layout {
inline constexpr std::int32_t rows = 1;      // row by row
inline constexpr std::int32_t columns = 2;   // column by column
inline constexpr std::int32_t diagonal = 3;  // cell (m, m), m = the larger loop index
}  // namespace title_layout

// The text of a record's text field: the bytes before its NUL. A field
// without its NUL is cut at the end of the field, so a damaged record never
// reads into the next field.
[[nodiscard]] std::string TitleRecordText(const char (&field)[title_name_field]);

// Stores text in a text field, NUL-terminated. Returns false (and leaves the
// field unchanged) when text does not fit in 31 bytes or holds a NUL.
[[nodiscard]] bool SetTitleRecordText(char (&field)[title_name_field], std::string_view text);

// Every whole record of an item definition file, in file order; a trailing
// partial record is ignored (an empty or short file gives no records).
[[nodiscard]] std::vector<TitleItemRecord> ReadTitleItemRecords(std::span<const std::uint8_t> bytes);

// Every whole record of an animation file, in file order, except the records
// whose curve is not below title_easing_count: those name no curve of the
// easing table and are dropped (each is written to the log as it is
// dropped).
[[nodiscard]] std::vector<TitleAnimationRecord> ReadTitleAnimationRecords(std::span<const std::uint8_t> bytes);

// Appends one record in its file form (exactly the record's size in bytes).
void WriteTitleItemRecord(std::vector<std::uint8_t>& out, const TitleItemRecord& record);
void WriteTitleAnimationRecord(std::vector<std::uint8_t>& out, const TitleAnimationRecord& record);

// Where the cells of a record go and which page they are made for: the
// current page of the current title mode (-1 when none), and the display
// scale and the display rectangle's origin that turn design pixels into
// back-buffer pixels.
struct TitleItemPlacement {
    std::int32_t page = -1;
    double scale = 1.0;
    std::int32_t originX = 0;
    std::int32_t originY = 0;
};

// Makes the cells of every record that applies to placement's page and to
// the flag states of the gallery's current flags (TitleFlagState), in file
// order, loads their pictures ("title\" + name from the picture folder) and
// appends each item to items with a copy of the animations of its key.
// Returns false at once when a picture cannot be loaded: the item that
// needed it is destroyed, the items appended before it stay. True
// otherwise, also when no record applied.
[[nodiscard]] bool AppendTitleItems(std::vector<std::unique_ptr<TitleItem>>& items,
                                    std::span<const TitleItemRecord> records,
                                    std::span<const TitleAnimationRecord> animations,
                                    const TitleItemPlacement& placement);

}  // namespace menus
