// The title screen's item files and the cells made from them. An item
// definition file is an array of 252-byte TitleItemRecord, an animation file
// an array of 48-byte TitleAnimationRecord (both in menus/title_process.h),
// little-endian and without header. They are read and written field by
// field, never copied as memory, so the files are the same on every machine;
// the title's item builder tool writes them with this same code.
//
// AppendTitleItems is the working part of CTitleProcess::AddItem, apart
// from the title state and the display, so that the cells can be made for
// any page; the flag states come from the gallery's flag table
// (TitleFlagState).
//
// TitleDataFilePath names every title data file the scripts name (item,
// animation, name, balloon, page and scramble files) the one same way.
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

// The most cells one item record makes, far above any title screen: a
// damaged record's counts cannot make items until memory runs out.
inline constexpr std::int32_t title_item_cell_limit = 4096;

// The balloon file is an array of 64-byte records, each a UTF-16LE text of
// at most 31 units and its NUL.
inline constexpr std::size_t title_balloon_record_size = 64;
inline constexpr std::size_t title_balloon_text_limit = title_balloon_record_size / sizeof(char16_t) - 1;

// The data-file table's entry of the title data files ("data\%s", ".dat").
inline constexpr std::int32_t title_data_file_id = 4;

// The path of the title data file a script names: the name, in the thread's
// ANSI code page (the program's code page for file names), converted to wide
// text and put through the data-file table. Empty when the name is null or
// empty or the table knows no path for it.
[[nodiscard]] std::u16string TitleDataFilePath(const char* name);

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
// order (at most title_item_cell_limit cells of a record: a record that
// would make more is cut there and written to the log), loads their
// pictures ("title\" + name from the picture folder) and appends each item
// to items with a copy of the animations of its key.
// Returns false at once when a picture cannot be loaded: the item that
// needed it is destroyed, the items appended before it stay. True
// otherwise, also when no record applied.
[[nodiscard]] bool AppendTitleItems(std::vector<std::unique_ptr<TitleItem>>& items,
                                    std::span<const TitleItemRecord> records,
                                    std::span<const TitleAnimationRecord> animations,
                                    const TitleItemPlacement& placement);

}  // namespace menus
