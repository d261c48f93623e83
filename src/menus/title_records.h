// The records of the title screen's item files: an item definition file is an
// array of 252-byte TitleItemRecord, an animation file an array of 48-byte
// TitleAnimationRecord, both little-endian and without header. The structs
// below hold one record each with the file's field order and sizes; they are
// read and written field by field (never copied as memory), so the files are
// the same on every machine. The item builder tool writes these files with
// the same code that the title reads them with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gpu.h"

namespace graphics {
class D3DTexture;
}

namespace menus {

// The size of a text field of an item record, its NUL included.
inline constexpr std::size_t title_record_text_size = 32;
// The text that stands for "none" in a text field (and for "the title
// script" in scriptFile).
inline constexpr std::string_view title_record_none = "*";
// The picture kinds of an item, indices of its three pictures.
inline constexpr std::size_t title_picture_normal = 0;
inline constexpr std::size_t title_picture_hover = 1;
inline constexpr std::size_t title_picture_pressed = 2;
inline constexpr std::size_t title_picture_count = 3;
// Number of curves of the title easing table; an animation names one of them.
inline constexpr std::uint32_t title_curve_count = 23;

// flags bits of an item record.
namespace title_item_flag {
inline constexpr std::uint32_t shadow = 1u << 0;     // drop shadow
inline constexpr std::uint32_t highlight = 1u << 1;  // additive highlight
inline constexpr std::uint32_t dim = 1u << 2;        // dim the normal picture
}  // namespace title_item_flag

// layout values of an item record; any other value puts every cell at the
// first position.
namespace title_layout {
inline constexpr std::int32_t rows = 1;      // row by row
inline constexpr std::int32_t columns = 2;   // column by column
inline constexpr std::int32_t diagonal = 3;  // cell (m, m), m = max of both loop indices
}  // namespace title_layout

// flagFilter values: -1 shows the cell always; otherwise its low byte must
// equal the cell's flag state.
namespace title_flag_state {
inline constexpr std::int32_t always = -1;  // also "no state" of an entry
inline constexpr std::int32_t locked = 1;
inline constexpr std::int32_t unlocked = 2;
}  // namespace title_flag_state

// One record of an item definition file: a grid of cells sharing pictures.
struct TitleItemRecord {
    std::uint32_t key = 0;  // matches the animation records of its items
    char normalPicture[title_record_text_size] = {};
    char hoverPicture[title_record_text_size] = {};
    char pressedPicture[title_record_text_size] = {};
    std::int32_t layer = 0;  // drawing layer 0 to 15
    std::uint32_t flags = 0;  // title_item_flag bits
    std::int32_t columns = 0;
    std::int32_t rows = 0;
    std::int32_t maxCells = 0;
    std::int32_t layout = 0;  // title_layout
    std::int32_t width = 0;   // cell size in design pixels (1280 x 720)
    std::int32_t height = 0;
    std::int32_t stepX = 0;  // distance between cells
    std::int32_t stepY = 0;
    std::int32_t x = 0;  // first cell's top left corner
    std::int32_t y = 0;
    std::int32_t normalSourceX = 0;  // first cell's area in each picture
    std::int32_t normalSourceY = 0;
    std::int32_t hoverSourceX = 0;
    std::int32_t hoverSourceY = 0;
    std::int32_t pressedSourceX = 0;
    std::int32_t pressedSourceY = 0;
    char scriptFile[title_record_text_size] = {};  // UTF-8; "*" = "title"
    char label[title_record_text_size] = {};       // "*" = none
    std::int32_t leftResult = -1;  // first cell's "Result"; -1 = not clickable
    std::int32_t rightResult = -1;  // -1 = none
    std::int32_t flagFilter = title_flag_state::always;
    std::int32_t pageFilter = 0;  // 0 every page, > 0 that page, < 0 all but -pageFilter
};
inline constexpr std::size_t title_item_record_size = 252;
static_assert(sizeof(TitleItemRecord) == title_item_record_size);

// animation types of an animation record.
namespace title_animation_type {
inline constexpr std::uint32_t move = 1;
inline constexpr std::uint32_t scale = 2;
inline constexpr std::uint32_t rotate = 3;
inline constexpr std::uint32_t colour = 4;
inline constexpr std::uint32_t curve_only = 5;
}  // namespace title_animation_type

// flags bits of an animation record: which pictures it applies to.
namespace title_animation_flag {
inline constexpr std::uint32_t normal_or_hover = 1u << 0;
inline constexpr std::uint32_t pressed = 1u << 1;
}  // namespace title_animation_flag

// One record of an animation file: one movement of the items of a key.
struct TitleAnimationRecord {
    std::uint32_t key = 0;
    std::uint32_t flags = 0;  // title_animation_flag bits
    float delay = 0.0f;       // seconds from the item's creation to the start
    float duration = 0.0f;    // seconds; 0 = finished, the record does nothing
    float elapsed = 0.0f;     // seconds since the item's creation
    std::uint32_t type = 0;   // title_animation_type
    std::uint32_t curve = 0;  // easing curve, below title_curve_count
    std::uint32_t reverse = 0;  // non-zero: run backwards
    float p0 = 0.0f;
    float p1 = 0.0f;
    float p2 = 0.0f;
    float p3 = 0.0f;
};
inline constexpr std::size_t title_animation_record_size = 48;
static_assert(sizeof(TitleAnimationRecord) == title_animation_record_size);

// One clickable cell of the title screen, made from a definition record by
// CTitleProcess::AddItem and owned by the title state. Its pictures are
// shares of counted textures: destroying the item gives them back.
struct TitleItem {
    std::uint32_t key = 0;
    std::shared_ptr<graphics::D3DTexture> pictures[title_picture_count];  // null when absent
    std::string pictureNames[title_picture_count];  // "" for "*"
    std::int32_t layer = 0;
    std::uint32_t flags = 0;                 // title_item_flag bits
    platform::gpu::rect_t rect;              // on screen, back-buffer pixels
    platform::gpu::rect_t sourceRects[title_picture_count];  // in each picture, texels
    std::u16string scriptFile;               // of the label
    std::string label;                       // empty = none
    std::int32_t leftResult = -1;            // -1 = not clickable
    std::int32_t rightResult = -1;           // -1 = none
    std::int32_t flagIndex = -1;             // name entry that unlocks it; -1 = none
    std::vector<TitleAnimationRecord> animations;  // copies, in file order
};

// The text of a record's text field: the bytes before its NUL. A field
// without its NUL is cut at the end of the field, so a damaged record never
// reads into the next field.
[[nodiscard]] std::string TitleRecordText(const char (&field)[title_record_text_size]);

// Stores text in a text field, NUL-terminated. Returns false (and leaves the
// field unchanged) when text does not fit in 31 bytes or holds a NUL.
[[nodiscard]] bool SetTitleRecordText(char (&field)[title_record_text_size], std::string_view text);

// Every whole record of an item definition file, in file order; a trailing
// partial record is ignored (an empty or short file gives no records).
[[nodiscard]] std::vector<TitleItemRecord> ReadTitleItemRecords(std::span<const std::uint8_t> bytes);

// Every whole record of an animation file, in file order, except the records
// whose curve is not below title_curve_count: those name no curve and are
// dropped (each is written to the log once as it is dropped).
[[nodiscard]] std::vector<TitleAnimationRecord> ReadTitleAnimationRecords(
    std::span<const std::uint8_t> bytes);

// What decides which cells of a record are made and where they go: the
// current page of the current title mode (-1 when none), the gallery's name
// table and flag bytes, and the display scale and the display rectangle's
// origin that turn design pixels into back-buffer pixels.
struct TitleItemPlacement {
    std::int32_t page = -1;
    std::span<const std::string> nameEntries;
    std::span<const std::uint8_t> flagBytes;
    double scale = 1.0;
    std::int32_t originX = 0;
    std::int32_t originY = 0;
};

// The flag state of a name entry: title_flag_state::locked when its flag
// byte is 0, unlocked when it is not; -1 when index is not an entry, the
// entry is a placeholder (begins with "*"), or it has no flag byte (the
// flags were not loaded, or the name table grew after they were).
[[nodiscard]] std::int32_t TitleFlagState(std::span<const std::string> nameEntries,
                                          std::span<const std::uint8_t> flagBytes, std::int32_t index);

// The working part of CTitleProcess::AddItem: makes the cells of every
// record that applies to placement's page and flags, in file order, loads
// their pictures ("title\" + name from the picture folder) and appends each
// item to items with a copy of the animations of its key. Returns false at
// once when a picture cannot be loaded: the item that needed it is
// destroyed, the items appended before it stay. True otherwise, also when
// no record applied.
[[nodiscard]] bool AppendTitleItems(std::vector<std::unique_ptr<TitleItem>>& items,
                                    std::span<const TitleItemRecord> records,
                                    std::span<const TitleAnimationRecord> animations,
                                    const TitleItemPlacement& placement);

// Appends one record in its file form (exactly the record's size in bytes).
void WriteTitleItemRecord(std::vector<std::uint8_t>& out, const TitleItemRecord& record);
void WriteTitleAnimationRecord(std::vector<std::uint8_t>& out, const TitleAnimationRecord& record);

}  // namespace menus
