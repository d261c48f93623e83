// The slot catalogue and the slot thumbnails. The catalogue is what the 110
// save slots hold (header, file time, used flag), read once per run and
// kept up to date by the saving and slot operations; it feeds the window
// menu's slot items, the save and load menus and the choice of the automatic
// slot. A thumbnail is a BMP file beside the slot file with a small record of
// its own between the headers and the pixels, naming the slot it belongs to,
// so that a thumbnail copied by hand to another slot's name is not shown.
// Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/image.h"
#include "script/save_image.h"
#include "script/save_slots.h"

namespace graphics {
class D3DTexture;
}
namespace platform {
class menu_t;
}

// One slot. An entry that is not used is all zero.
struct SlotCatalogueEntry {
  SaveHeader header;
  std::uint64_t file_time = 0; // 100-ns intervals since 1601-01-01 UTC
  bool used = false;

  // All zero, header included.
  void clear();
};

// The catalogue in slot order.
std::array<SlotCatalogueEntry, save_slot_count> &SlotCatalogue();
// Forgets the catalogue and the remembered menu, so that the next
// LoadSlotCatalogue reads the slot files again (a new home, a test).
void ResetSlotCatalogue();
// Fills the catalogue from the slot files on the first call; later calls do
// nothing. A damaged or foreign slot file is an unused entry.
void LoadSlotCatalogue();
// The used entry with the latest file time in [first, last); equal times
// go to the lowest slot; -1 when none in the range is used.
std::int32_t FindNewestSlot(std::int32_t first, std::int32_t last);
// After a slot was written: the entry takes the header's marker, program
// version, product code, title, script name and label, the present system
// time, and is marked used.
void UpdateSlotCatalogueEntry(std::int32_t slot, const SaveHeader &header);
// The present system time as a file time.
std::uint64_t SystemFileTimeNow();

// Sets the texts and states of the window menu's slot items from the
// catalogue. menu is the one that holds the "Load" (position 0) and "Save"
// (position 1) popups; it is remembered, and null means the remembered one
// (nothing happens while none was ever given). Popups without slot items get
// them (load 40200 + slot, save 40400 + slot).
void RefreshSaveSlotCatalogue(platform::menu_t *menu);
// The item text of a used slot: local short date, local time with seconds
// and the save title.
std::u16string SlotItemText(const SlotCatalogueEntry &entry);

// The record inside a thumbnail file (132 bytes, little-endian): magic
// "MWSS", size, version, slot, flags, a UTF-16 caption of 54 units and the
// CRC-32 of the 128 bytes before it.
inline constexpr std::uint32_t thumbnail_record_size = 132;
inline constexpr std::uint32_t thumbnail_record_version = 3;
inline constexpr std::size_t thumbnail_caption_limit =
    52; // characters kept of a caption
inline constexpr std::uint32_t thumbnail_flag_reduced = 1;

enum class ThumbnailCheck {
  ok,
  no_record, // 54 bytes or less, or the record does not lie wholly inside the
             // file
  bad_magic,
  bad_version, // not 3 (nor 2 when that is accepted)
  bad_size,    // a record size other than 132
  other_slot,  // the record names another slot
  bad_crc,
};
// Where the record sits in a thumbnail file: 14 + biSize + colour table.
// 64-bit, so a huge stated header size cannot wrap.
std::uint64_t ThumbnailRecordOffset(std::span<const std::uint8_t> file);
ThumbnailCheck CheckThumbnailRecord(std::span<const std::uint8_t> file,
                                    std::uint32_t expected_slot,
                                    bool accept_version2);
// The record's CRC over its first 128 bytes.
std::uint32_t ThumbnailRecordCrc(const std::uint8_t *record);
// Gives a record another slot and the CRC that goes with it.
void SetThumbnailRecordSlot(std::uint8_t *record, std::uint32_t slot);
// The caption as the load menu shows it: ruby groups give their base text,
// bracket groups are dropped, CR and LF removed.
std::u16string CleanThumbnailCaption(std::u16string_view caption);

// The path with its extension (after the last separator) replaced; empty
// stays empty.
std::u16string WithFileExtension(std::u16string path,
                                 std::u16string_view extension);
// The thumbnail file of a slot: the slot file's name with ".bmp"; empty for
// a slot outside 0-109.
std::u16string SlotThumbnailPath(std::int32_t slot);
// Writes the snapshot texture as the slot's thumbnail: 0 written, 2 not
// written (and then no thumbnail file is left).
[[nodiscard]] std::int32_t SaveSlotThumbnail(std::int32_t slot,
                                             graphics::D3DTexture *snapshot,
                                             bool reduced,
                                             std::u16string_view caption);
// The same from the snapshot's pixels; null writes nothing (result 2).
[[nodiscard]] std::int32_t
SaveSlotThumbnailPicture(std::int32_t slot,
                         const platform::image::picture_t *picture,
                         bool reduced, std::u16string_view caption);
// True when the slot's thumbnail file is gone (or was never there).
bool DeleteSlotThumbnail(std::int32_t slot);

// What a loaded thumbnail gives the load menu.
struct SlotThumbnail {
  graphics::D3DTexture *texture =
      nullptr; // one reference for the caller, or null
  std::uint32_t draw_width = 0,
                draw_height = 0; // the texture's size fitted to 1280:720
  bool reduced = false;
  std::u16string caption;
};
// 0 loaded, 1 not. code_page 0 means 65001 (version-2 captions only).
[[nodiscard]] std::int32_t LoadSlotThumbnail(std::int32_t slot,
                                             SlotThumbnail &out,
                                             std::uint32_t code_page);
// The drawn size of a picture fitted to the 1280:720 screen, by integer
// division.
void FitThumbnailSize(std::uint32_t width, std::uint32_t height,
                      std::uint32_t &draw_width, std::uint32_t &draw_height);

// The catalogue as the save slots reach it. The snapshot's queue and the
// save snapshot live above the script host: a scenario that keeps them
// derives from this and answers those two calls.
class slot_catalogue_t : public slot_catalogue_service_t {
public:
  void ensure_loaded() override;
  bool slot_used(std::int32_t slot) override;
  std::uint64_t slot_file_time(std::int32_t slot) override;
  void update_entry(std::int32_t slot, const SaveHeader &header) override;
  void delete_thumbnail(std::int32_t slot) override;
  void queue_thumbnail(std::int32_t slot) override;
  void write_thumbnail(std::int32_t slot) override;
};
void InstallSlotCatalogueService();
