// The slot catalogue and the slot thumbnails. The catalogue is what the 110
// save slots hold (header, file time, used flag), read once per run and
// kept up to date by the saving and slot operations; it feeds the window
// menu's slot items, the save and load menus and the choice of the automatic
// slot. A thumbnail is a BMP file beside the slot file with a small record of
// its own between the headers and the pixels, naming the slot it belongs to.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/image.h"

#include "script/save_image.h"

namespace graphics {
class D3DTexture;
}
namespace platform {
class menu_t;
}

inline constexpr int slot_count = 110;
inline constexpr int user_slot_count = 100;

// One slot. An entry that is not used is all zero.
struct SlotCatalogueEntry {
    SaveHeader header{};
    std::uint64_t file_time = 0;  // 100-ns intervals since 1601-01-01 UTC
    bool used = false;
};

// The catalogue in slot order; LoadSlotCatalogue fills it on first need.
std::array<SlotCatalogueEntry, slot_count>& SlotCatalogue();
// Forgets the catalogue (all entries empty, not loaded), so that the next
// LoadSlotCatalogue reads the slot files again. For tests and a new home.
void ResetSlotCatalogue();
// Fills the catalogue from the slot files on the first call; later calls do
// nothing. A damaged or foreign slot file is an unused entry.
void LoadSlotCatalogue();
// The used entry with the latest file time in [first, last); equal times
// go to the lowest slot; -1 when none in the range is used.
int FindNewestSlot(int first, int last);
// Sets the texts and states of the window menu's slot items from the
// catalogue. A given menu is remembered; null means the remembered one
// (nothing happens while none was ever given).
void RefreshSaveSlotCatalogue(platform::menu_t* menu);
// The item text of a used slot: local date, local time with seconds and the
// save title, as the slot items show them.
std::u16string SlotItemText(const SlotCatalogueEntry& entry);

// The record inside a thumbnail file (132 bytes, little-endian).
inline constexpr std::uint32_t thumbnail_record_size = 132;
inline constexpr std::uint32_t thumbnail_record_version = 3;
inline constexpr std::size_t thumbnail_caption_limit = 52;  // characters kept of a caption

enum class ThumbnailCheck {
    ok,
    no_record,       // too short, or the record does not lie wholly inside the file
    bad_magic,
    bad_version,     // neither 3 nor 2
    bad_size,        // record size other than 132
    other_slot,      // the record names another slot
    bad_crc,
};
// Where the record sits in a thumbnail file: 14 + biSize + colour table; 0
// when the file is too short to say.
std::size_t ThumbnailRecordOffset(std::span<const std::uint8_t> file);
// Checks the record of a thumbnail file for the expected slot; version 2 is
// accepted only when accept_version2 is set.
ThumbnailCheck CheckThumbnailRecord(std::span<const std::uint8_t> file, std::uint32_t expected_slot,
                                    bool accept_version2);
// The caption of a record as shown: ruby groups give their base text,
// bracket groups are dropped, line breaks removed.
std::u16string CleanThumbnailCaption(std::u16string_view caption);
// The standard CRC-32 (zlib and PNG).
std::uint32_t ThumbnailCrc(const std::uint8_t* data, std::size_t size);

// The thumbnail file of a slot: the slot file's name with ".bmp".
std::u16string SlotThumbnailPath(int slot);
// Writes the snapshot as the slot's thumbnail: 0 written, 2 not written (and
// then no thumbnail file is left).
[[nodiscard]] int SaveSlotThumbnail(int slot, graphics::D3DTexture* snapshot, bool reduced,
                                    std::u16string_view caption);
// The same from a picture already read back from the snapshot.
[[nodiscard]] int SaveSlotThumbnailPicture(int slot, const platform::image::picture_t* picture, bool reduced,
                                           std::u16string_view caption);
// True when the slot's thumbnail file is gone (or was never there).
bool DeleteSlotThumbnail(int slot);

// What a loaded thumbnail gives the load menu.
struct SlotThumbnail {
    graphics::D3DTexture* texture = nullptr;  // one reference for the caller, or null
    std::uint32_t width = 0, height = 0;      // texture size
    std::uint32_t draw_width = 0, draw_height = 0;  // fitted to 1280:720
    bool reduced = false;
    std::u16string caption;
};
// 0 loaded, 1 not. code_page 0 means 65001 (version-2 captions only).
[[nodiscard]] int LoadSlotThumbnail(int slot, SlotThumbnail& out, std::uint32_t code_page);
// The drawn size of a thumbnail of that size, fitted to 1280:720.
void FitThumbnailSize(std::uint32_t width, std::uint32_t height, std::uint32_t& draw_width,
                      std::uint32_t& draw_height);
