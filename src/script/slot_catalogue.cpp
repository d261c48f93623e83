/*
 * Keeps a copy of the save header and the file time of each slot, shows them in the load and save
 * menus, and writes and reads the slots' BMP thumbnails. The catalogue is one static object,
 * filled from disk once and then changed entry by entry until a reset. Refreshing the menus loads
 * it first, while the search for the newest slot and the service's queries use whatever is there.
 * A thumbnail carries a checksummed record in front of its pixels: saving inserts it and raises
 * the pixel offset, loading checks it, cuts it out and lowers the offset again before the texture
 * is made.
 */
#include "script/slot_catalogue.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "app/d3d_application.h"
#include "app/main_window.h"
#include "app/platform_utilities.h"
#include "files/file_lookup.h"
#include "files/save_file.h"
#include "files/zip_block.h"
#include "graphics/d3d_texture.h"
#include "olib/service.h"
#include "platform/codepage.h"
#include "platform/gpu.h"
#include "platform/menu_model.h"
#include "platform/text.h"
#include "script/slot_files.h"

namespace {

namespace gpu = platform::gpu;

constexpr std::size_t bmp_file_header_size = 14;
// A thumbnail of 54 bytes or less cannot hold a picture and a record.
constexpr std::size_t bmp_minimum_size = 54;
constexpr std::size_t bmp_pixel_offset_field = 10;
constexpr std::size_t bmp_info_size_field = 14;
constexpr std::size_t bmp_bit_count_field = 28;

namespace record_field {
constexpr std::size_t magic = 0;
constexpr std::size_t size = 4;
constexpr std::size_t version = 8;
constexpr std::size_t slot = 12;
constexpr std::size_t flags = 16;
// The caption area takes 108 bytes, from 20 up to the checksum at 128, so the checksum covers all
// fields that precede it.
constexpr std::size_t caption = 20;
constexpr std::size_t crc = 128;
constexpr std::size_t caption_units = 54;
constexpr std::size_t caption_bytes = 108;
}  // namespace record_field
constexpr std::uint8_t record_magic[4] = {'M', 'W', 'S', 'S'};

// A load item's text is formatted into 1024 UTF-16 units, terminator included.
constexpr std::size_t item_text_capacity = 1024;
constexpr std::uint32_t empty_slot_text = 6;  // interface text of an empty slot
constexpr std::uint32_t load_popup_position = 0, save_popup_position = 1;

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr std::uint64_t unix_epoch_file_time = 116444736000000000ull;

// Does no range check; the caller must know that four bytes lie at the offset.
std::uint32_t read32(std::span<const std::uint8_t> data, std::uint64_t offset) {
    return read_u32(data.data() + offset);
}

// The menu is a borrowed pointer kept from one refresh to the next, so the catalogue must be reset
// or given another menu before that menu is destroyed.
struct catalogue_state_t {
    std::array<SlotCatalogueEntry, save_slot_count> entries;
    bool loaded = false;
    platform::menu_t* menu = nullptr;
};
catalogue_state_t& SlotCatalogueState() {
    static catalogue_state_t state;
    return state;
}

bool valid_slot(std::int32_t slot) { return slot >= 0 && slot < save_slot_count; }

// The caption's text as the record stores it: the first 52 characters.
std::u16string_view cut_caption(std::u16string_view caption) {
    // Text after a NUL would be lost on reading anyway, since record_caption stops at the first
    // one.
    const std::size_t end = caption.find(u'\0');
    if (end != std::u16string_view::npos) caption = caption.substr(0, end);
    return caption.substr(0, std::min(caption.size(), thumbnail_caption_limit));
}

// The caption of a checked record.
std::u16string record_caption(const std::uint8_t* record, std::uint32_t version, std::uint32_t code_page) {
    std::u16string caption;
    // Version 2 holds the caption as bytes in a code page, the current version as UTF-16 units. A
    // code page of 0 selects the default one, and text that cannot be converted gives an empty
    // caption.
    if (version == 2) {
        const char* narrow = reinterpret_cast<const char*>(record + record_field::caption);
        // The length is bounded because a caption that fills its field has no terminator.
        const std::size_t length = strnlen(narrow, record_field::caption_bytes);
        if (!platform::codepage::to_utf16(code_page ? code_page : save_default_code_page,
                                          std::string_view(narrow, length), caption)
                 .ok)
            caption.clear();
        // 108 single-byte characters would give 108 units, so the result is cut to the 54 that the
        // UTF-16 form can hold.
        if (caption.size() > record_field::caption_units) caption.resize(record_field::caption_units);
        return caption;
    }
    for (std::size_t i = 0; i < record_field::caption_units; ++i) {
        const std::uint8_t* p = record + record_field::caption + 2 * i;
        // Putting the unit together from bytes avoids any demand on the record's alignment, which
        // depends on where it lies in the file.
        const char16_t c = static_cast<char16_t>(p[0] | p[1] << 8);
        if (c == u'\0') break;
        caption.push_back(c);
    }
    return caption;
}

// Level 0 of a texture as a picture in the texture's own format. A render
// target is read back through a surface in system memory.
bool read_texture(graphics::D3DTexture& texture, platform::image::picture_t& out) {
    if (!texture.texture) return false;
    gpu::surface_desc_t desc;
    if (gpu::failed(texture.texture->level_desc(0, desc)) || !desc.width || !desc.height) return false;
    const gpu::format_info_t* info = gpu::find_format(desc.format);
    // Block-compressed formats are refused because the copy below works on plain rows of pixels.
    if (!info || info->block || !info->convertible) return false;
    out = platform::image::picture_t::make(desc.width, desc.height, desc.format);
    auto copy_rows = [&](const gpu::locked_rect_t& locked) {
        // The two pitches may differ through row padding; copying the smaller one keeps each row
        // inside both buffers.
        const std::size_t row = std::min<std::size_t>(out.pitch, static_cast<std::size_t>(locked.pitch));
        for (std::uint32_t y = 0; y < desc.height; ++y)
            std::memcpy(out.pixels.data() + y * out.pitch,
                        static_cast<const std::uint8_t*>(locked.bits) + y * locked.pitch, row);
    };
    gpu::locked_rect_t locked;
    // A direct lock is the cheap way. When it fails, as it does for a render target in the default
    // pool, the code below goes through a system-memory surface.
    if (!gpu::failed(texture.texture->lock_rect(0, locked, nullptr, gpu::lock::readonly))) {
        copy_rows(locked);
        (void)texture.texture->unlock_rect(0);
        return true;
    }
    gpu::device_t* device = shell::GetD3DDevice();
    std::shared_ptr<gpu::surface_t> level, system_copy;
    // Each call needs the result of the one before it, so the chain stops at the first failure.
    // The system surface has the same size and format as the level, which the read-back requires.
    if (!device || gpu::failed(texture.texture->surface_level(0, level)) ||
        gpu::failed(device->create_offscreen_plain_surface(desc.width, desc.height, desc.format, gpu::pool::systemmem,
                                                           system_copy)) ||
        gpu::failed(device->get_render_target_data(*level, *system_copy)) ||
        gpu::failed(system_copy->lock_rect(locked, nullptr, gpu::lock::readonly)))
        return false;
    copy_rows(locked);
    (void)system_copy->unlock_rect();
    return true;
}

bool is_16_bit_display(std::uint32_t format) {
    return format == gpu::fmt::r5g6b5 || format == gpu::fmt::x1r5g5b5 || format == gpu::fmt::a1r5g5b5;
}

// The texture loader's mip-level setting for the duration of one load.
class mip_levels_guard_t {
public:
    // The setting is shared by all users of the loader, so the old value is remembered here and
    // put back by the destructor on every way out of the scope, early returns included.
    explicit mip_levels_guard_t(std::uint32_t levels) : saved_(graphics::TextureMipLevels()) {
        graphics::TextureMipLevels() = levels;
    }
    ~mip_levels_guard_t() { graphics::TextureMipLevels() = saved_; }
    // A copy would put the old setting back a second time, at the end of its own life.
    mip_levels_guard_t(const mip_levels_guard_t&) = delete;
    mip_levels_guard_t& operator=(const mip_levels_guard_t&) = delete;

private:
    std::uint32_t saved_;
};
constexpr std::uint32_t thumbnail_mip_levels = 3;

}  // namespace

void SlotCatalogueEntry::clear() {
    header.bytes.fill(0);
    file_time = 0;
    used = false;
}

std::array<SlotCatalogueEntry, save_slot_count>& SlotCatalogue() { return SlotCatalogueState().entries; }

// Clearing the loaded flag makes the next load read the files again. Forgetting the menu means
// that a refresh without a menu touches no items until one is passed in.
void ResetSlotCatalogue() {
    catalogue_state_t& s = SlotCatalogueState();
    for (SlotCatalogueEntry& entry : s.entries) entry.clear();
    s.loaded = false;
    s.menu = nullptr;
}

// Reads and unpacks the save file of each slot, which is why it runs only once per reset. A slot
// whose file is absent, unreadable or not marked as used is skipped and stays cleared; it does not
// stop the others, and the catalogue counts as loaded even when all slots fail.
void LoadSlotCatalogue() {
    catalogue_state_t& s = SlotCatalogueState();
    if (s.loaded) return;
    for (SlotCatalogueEntry& entry : s.entries) entry.clear();
    for (std::int32_t slot = 0; slot < save_slot_count; ++slot) {
        SlotCatalogueEntry& entry = s.entries[static_cast<std::size_t>(slot)];
        const std::u16string path = SlotFileName(slot);
        FileInfo info;
        if (path.empty() || LocateFile(path.c_str(), &info) == 0) continue;
        const std::optional<std::vector<std::uint8_t>> data = LoadZippedFile(path);
        if (!data || data->empty()) continue;
        // Parsed into a local header, so that the entry stays blank unless all tests pass.
        SaveHeader header;
        const bool parsed = ParseSaveHeader(&header, data->data(), static_cast<std::uint32_t>(data->size()),
                                            save_default_code_page) != nullptr;
        if (!parsed || header.total_size() == 0 || header.marker() != save_used_marker) continue;
        entry.header = header;
        entry.file_time = info.last_write_time;
        entry.used = true;
    }
    s.loaded = true;
}

// The range excludes last and is cut to the existing slots; -1 means that it holds no used slot.
// With times 5, 9 and 9 in slots 0 to 2 the answer is 1. Nothing is loaded here, so the catalogue
// has to be filled beforehand.
std::int32_t FindNewestSlot(std::int32_t first, std::int32_t last) {
    first = std::max(first, 0);
    last = std::min(last, save_slot_count);
    std::int32_t newest = -1;
    for (std::int32_t slot = first; slot < last; ++slot) {
        const SlotCatalogueEntry& entry = SlotCatalogueState().entries[static_cast<std::size_t>(slot)];
        if (!entry.used) continue;
        // Strictly later only: on equal times the lower slot, met first, stays.
        if (newest < 0 || entry.file_time > SlotCatalogueState().entries[static_cast<std::size_t>(newest)].file_time) newest = slot;
    }
    return newest;
}

// Counts from 1601 in 100-ns steps, the form SlotItemText expects of an entry's time. One second
// after the start of 1970 gives 116444736010000000.
std::uint64_t SystemFileTimeNow() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto ticks =
        std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>>(since_epoch);
    return unix_epoch_file_time + static_cast<std::uint64_t>(ticks.count());
}

// Brings an entry up to date without reading its file. The two words that are left out keep their
// old content, zeros in a cleared entry, so the used flag is what tells whether a slot is taken.
// The loaded flag is not set: if the catalogue has not been loaded yet, the first load clears this
// entry and reads it from disk.
void UpdateSlotCatalogueEntry(std::int32_t slot, const SaveHeader& header) {
    if (!valid_slot(slot)) return;
    SlotCatalogueEntry& entry = SlotCatalogueState().entries[static_cast<std::size_t>(slot)];
    // Marker, program version, product code, title, script name and label:
    // everything after the size and version words.
    std::copy(header.bytes.begin() + save_header_field::marker, header.bytes.end(),
              entry.header.bytes.begin() + save_header_field::marker);
    entry.file_time = SystemFileTimeNow();
    entry.used = true;
}

std::u16string SlotItemText(const SlotCatalogueEntry& entry) {
    // Example: 116444736010000000 gives 11644473601 seconds since 1601; taking away 11644473600
    // leaves 1 second after the start of 1970. The subtraction is signed, so a time before 1970
    // becomes negative instead of wrapping.
    const std::uint64_t seconds_1601 = entry.file_time / 10000000ull;
    const time_t when = static_cast<time_t>(static_cast<std::int64_t>(seconds_1601) -
                                            static_cast<std::int64_t>(unix_epoch_file_time / 10000000ull));
    struct tm local {};
    char date[64] = "", time_text[64] = "";
    // If the conversion fails, both texts stay empty and the item shows two spaces and the title.
    if (::localtime_r(&when, &local)) {
        // The user's short date and time with seconds.
        std::strftime(date, sizeof date, "%x", &local);
        std::strftime(time_text, sizeof time_text, "%X", &local);
    }
    std::u16string text = platform::text::utf8_to_utf16(date);
    text += u' ';
    text += platform::text::utf8_to_utf16(time_text);
    text += u' ';
    text += entry.header.title();
    if (text.size() > item_text_capacity - 1) text.resize(item_text_capacity - 1);
    return text;
}

// A null menu stands for the one given last. If there has been none, only the catalogue is loaded.
void RefreshSaveSlotCatalogue(platform::menu_t* menu) {
    catalogue_state_t& s = SlotCatalogueState();
    if (menu) s.menu = menu;
    menu = s.menu;
    LoadSlotCatalogue();
    if (!menu) return;
    // User and automatic slots are searched separately, so up to two slots are marked as newest in
    // each popup. A result of -1 matches no slot in the loop below.
    const std::int32_t newest_user = FindNewestSlot(0, user_slot_count);
    const std::int32_t newest_auto = FindNewestSlot(auto_slot_first, save_slot_count);
    platform::menu_t* popups[2] = {menu->sub_menu(load_popup_position), menu->sub_menu(save_popup_position)};
    // A command id is the popup's first command plus the slot number. Creating, finding and
    // enabling items all rely on this sum, so the two id ranges must not overlap.
    const std::uint32_t first_command[2] = {load_command_first, save_command_first};
    // The menu resource leaves both popups empty: the slot items are made on
    // first need, one per slot.
    for (int i = 0; i < 2; ++i)
        if (popups[i] && !popups[i]->find_command(first_command[i]))
            for (std::int32_t slot = 0; slot < save_slot_count; ++slot)
                popups[i]->append_command(u"", first_command[i] + static_cast<std::uint32_t>(slot));
    const std::u16string empty_text = shell::UiTextOrEmpty(empty_slot_text);
    for (std::int32_t slot = 0; slot < save_slot_count; ++slot) {
        const SlotCatalogueEntry& entry = s.entries[static_cast<std::size_t>(slot)];
        const std::u16string text = entry.used ? SlotItemText(entry) : empty_text;
        const bool newest = slot == newest_user || slot == newest_auto;
        for (int i = 0; i < 2; ++i) {
            const std::uint32_t command = first_command[i] + static_cast<std::uint32_t>(slot);
            platform::menu_item_t* item = menu->find_command(command);
            // A popup that the menu lacks has no items to update.
            if (!item) continue;
            item->text = text;
            // The flag is cleared as well as set, because the items live on between refreshes and
            // the newest slot may have moved.
            item->flags =
                newest ? (item->flags | platform::mf::default_item) : (item->flags & ~platform::mf::default_item);
            // Loading needs a used slot. Saving is open to empty slots too, but not to the
            // automatic ones.
            const bool enabled = i == 0 ? entry.used : !IsAutoSlot(slot);
            menu->enable(command, false, enabled);
        }
    }
}

// The record sits after the file header, the info header and the colour table. With a 40-byte info
// header, a 24-bit picture gives 14 + 40 = 54 and an 8-bit one 14 + 40 + 256 * 4 = 1078. The
// result is not checked against the file length, which is left to the callers; 0 means that the
// file is too short to hold the fields read here.
std::uint64_t ThumbnailRecordOffset(std::span<const std::uint8_t> file) {
    if (file.size() < bmp_bit_count_field + 2) return 0;
    const std::uint64_t info_size = read32(file, bmp_info_size_field);
    const std::uint32_t bit_count = file[bmp_bit_count_field] | file[bmp_bit_count_field + 1] << 8;
    const std::uint64_t colour_table = bit_count <= 8 ? (std::uint64_t{1} << bit_count) * 4 : 0;
    return bmp_file_header_size + info_size + colour_table;
}

// Covers the 128 bytes before the checksum field, so the stored checksum does not enter its own
// sum.
std::uint32_t ThumbnailRecordCrc(const std::uint8_t* record) {
    return Crc32Update(std::span<const std::byte, 128>(reinterpret_cast<const std::byte*>(record), 128));
}

// The slot number is part of the summed bytes, so the checksum has to be written after it. All
// other fields must be in place before this call, as a later change would make the record fail its
// check.
void SetThumbnailRecordSlot(std::uint8_t* record, std::uint32_t slot) {
    write_u32(record + record_field::slot, slot);
    write_u32(record + record_field::crc, ThumbnailRecordCrc(record));
}

ThumbnailCheck CheckThumbnailRecord(std::span<const std::uint8_t> file, std::uint32_t expected_slot,
                                    bool accept_version2) {
    if (file.size() <= bmp_minimum_size) return ThumbnailCheck::no_record;
    // Both sizes are unsigned, so the offset is compared with the file size before the
    // subtraction, which could otherwise wrap.
    const std::uint64_t at = ThumbnailRecordOffset(file);
    // Only a record that lies wholly inside the file is read.
    if (at < bmp_minimum_size || at > file.size() || file.size() - at < thumbnail_record_size)
        return ThumbnailCheck::no_record;
    const std::uint8_t* record = file.data() + at;
    if (std::memcmp(record + record_field::magic, record_magic, 4) != 0) return ThumbnailCheck::bad_magic;
    const std::span<const std::uint8_t> r(record, thumbnail_record_size);
    const std::uint32_t version = read32(r, record_field::version);
    // Version 2 passes only when the caller asks for it, as LoadSlotThumbnail does.
    if (version != thumbnail_record_version && !(accept_version2 && version == 2)) return ThumbnailCheck::bad_version;
    if (read32(r, record_field::size) != thumbnail_record_size) return ThumbnailCheck::bad_size;
    // A thumbnail copied to another slot's file name is rejected here until SetThumbnailRecordSlot
    // has given it the new number.
    if (read32(r, record_field::slot) != expected_slot) return ThumbnailCheck::other_slot;
    if (read32(r, record_field::crc) != ThumbnailRecordCrc(record)) return ThumbnailCheck::bad_crc;
    return ThumbnailCheck::ok;
}

// Works in two passes, so brackets inside the kept part of a ruby group are removed as well.
// "{base/ruby} x[note]y" becomes "base x[note]y" after the first pass and "base xy" after the
// second.
std::u16string CleanThumbnailCaption(std::u16string_view caption) {
    // Ruby groups: the text from "{" to the next "/" is kept, from there to
    // the next "}" dropped; a group without "/" is dropped whole.
    std::u16string ruby_free;
    std::size_t i = 0;
    while (i < caption.size()) {
        if (caption[i] != u'{') {
            ruby_free.push_back(caption[i++]);
            continue;
        }
        const std::size_t slash = caption.find(u'/', i + 1);
        if (slash == std::u16string_view::npos) {
            const std::size_t close = caption.find(u'}', i + 1);
            i = close == std::u16string_view::npos ? caption.size() : close + 1;
            continue;
        }
        ruby_free.append(caption.substr(i + 1, slash - i - 1));
        const std::size_t close = caption.find(u'}', slash + 1);
        i = close == std::u16string_view::npos ? caption.size() : close + 1;
    }
    // Bracket groups are dropped; an unclosed "[" drops the rest.
    std::u16string out;
    for (std::size_t j = 0; j < ruby_free.size(); ++j) {
        if (ruby_free[j] == u'[') {
            const std::size_t close = ruby_free.find(u']', j + 1);
            if (close == std::u16string::npos) break;
            // The loop's own increment then steps past the closing bracket.
            j = close;
            continue;
        }
        // Line breaks vanish without a space in their place, so two lines run together.
        if (ruby_free[j] != u'\r' && ruby_free[j] != u'\n') out.push_back(ruby_free[j]);
    }
    return out;
}

// A dot counts as the start of an extension only behind the last separator: "a\c.sav" with ".bmp"
// gives "a\c.bmp", while "a.b\c" gives "a.b\c.bmp". An empty path stays empty, so callers can
// still recognise a slot without a file name.
std::u16string WithFileExtension(std::u16string path, std::u16string_view extension) {
    if (path.empty()) return path;
    const std::size_t separator = path.find_last_of(u"\\/");
    const std::size_t dot = path.find_last_of(u'.');
    if (dot != std::u16string::npos && (separator == std::u16string::npos || dot > separator)) path.resize(dot);
    return path.append(extension);
}

std::u16string SlotThumbnailPath(std::int32_t slot) {
    if (!valid_slot(slot)) return {};
    return WithFileExtension(SlotFileName(slot), u".bmp");
}

// Returns 0 on success and 2 on failure. Once the path is known, a failure also deletes the slot's
// thumbnail file, so that an older picture is not left standing for the slot; a null picture takes
// the same way.
std::int32_t SaveSlotThumbnailPicture(std::int32_t slot, const platform::image::picture_t* picture, bool reduced,
                                      std::u16string_view caption) {
    const std::u16string path = SlotThumbnailPath(slot);
    if (path.empty()) return 2;
    // Done before anything else, because both replacing and deleting the old file could fail on
    // the read-only attribute.
    SlotFileSystem().clear_read_only(path);
    auto fail = [&] {
        (void)DeleteSlotFile(path);
        return 2;
    };
    std::vector<std::uint8_t> bmp;
    if (!picture || !platform::image::encode_bmp(*picture, bmp)) return fail();
    if (bmp.size() <= bmp_minimum_size) return fail();
    const std::uint64_t at = ThumbnailRecordOffset(bmp);
    if (at > bmp.size()) return fail();

    // The zero fill also ends the caption: 52 characters take 104 bytes from offset 20 to 124,
    // which leaves two zero units before the checksum.
    std::array<std::uint8_t, thumbnail_record_size> record{};
    std::memcpy(record.data() + record_field::magic, record_magic, 4);
    write_u32(record.data() + record_field::size, thumbnail_record_size);
    write_u32(record.data() + record_field::version, thumbnail_record_version);
    write_u32(record.data() + record_field::flags, reduced ? thumbnail_flag_reduced : 0);
    const std::u16string_view kept = cut_caption(caption);
    for (std::size_t k = 0; k < kept.size(); ++k) {
        record[record_field::caption + 2 * k] = static_cast<std::uint8_t>(kept[k]);
        record[record_field::caption + 2 * k + 1] = static_cast<std::uint8_t>(kept[k] >> 8);
    }
    // Comes last among the fields, since this call also computes the checksum over them.
    SetThumbnailRecordSlot(record.data(), static_cast<std::uint32_t>(slot));
    bmp.insert(bmp.begin() + static_cast<std::ptrdiff_t>(at), record.begin(), record.end());
    // The pixels move up by the record; the file-size field stays as written.
    write_u32(bmp.data() + bmp_pixel_offset_field, read32(bmp, bmp_pixel_offset_field) + thumbnail_record_size);
    if (!SaveFile(path, bmp.data(), static_cast<std::uint32_t>(bmp.size()), false)) return fail();
    return 0;
}

// A missing or unreadable snapshot is passed on as a null picture, which removes the slot's old
// thumbnail and returns 2.
std::int32_t SaveSlotThumbnail(std::int32_t slot, graphics::D3DTexture* snapshot, bool reduced,
                               std::u16string_view caption) {
    platform::image::picture_t picture;
    const bool read = snapshot && read_texture(*snapshot, picture);
    return SaveSlotThumbnailPicture(slot, read ? &picture : nullptr, reduced, caption);
}

bool DeleteSlotThumbnail(std::int32_t slot) {
    const std::u16string path = SlotThumbnailPath(slot);
    if (path.empty()) return false;
    return DeleteSlotFile(path) == 0;
}

// Gives the largest 16:9 area within the picture, rounded down. 1024 x 768 gives 1024 x 576, as
// 1024 * 720 / 1280 = 576; 1280 x 600 gives 1066 x 600. Both results are computed from the
// original size, and the 64-bit products keep large sizes from wrapping.
void FitThumbnailSize(std::uint32_t width, std::uint32_t height, std::uint32_t& draw_width,
                      std::uint32_t& draw_height) {
    const std::uint64_t w = width, h = height;
    draw_height = static_cast<std::uint32_t>(std::min<std::uint64_t>(h, w * 720 / 1280));
    draw_width = static_cast<std::uint32_t>(std::min<std::uint64_t>(w, h * 1280 / 720));
}

// Returns 0 with a texture, or 1 without one. After a 1 the caption and the reduced flag may still
// be filled, because they are read before the picture is decoded.
std::int32_t LoadSlotThumbnail(std::int32_t slot, SlotThumbnail& out, std::uint32_t code_page) {
    // The old pointer is overwritten, not released, so a caller that reuses the structure has to
    // deal with its previous texture first.
    out.texture = nullptr;
    out.draw_width = out.draw_height = 0;
    out.reduced = false;
    out.caption.clear();
    const std::u16string path = SlotThumbnailPath(slot);
    if (path.empty() || !FileExists(path.c_str())) return 1;
    const file_data_t data = LoadFileData(path.c_str());
    if (!data) return 1;
    const std::span<const std::uint8_t> file(data.data.get(), data.size);
    if (CheckThumbnailRecord(file, static_cast<std::uint32_t>(slot), true) != ThumbnailCheck::ok) return 1;
    // The check above has already bounded the offset by the file size, so narrowing it loses
    // nothing.
    const std::size_t at = static_cast<std::size_t>(ThumbnailRecordOffset(file));
    const std::uint8_t* record = file.data() + at;
    const std::uint32_t version = read32(file, at + record_field::version);
    out.caption = CleanThumbnailCaption(record_caption(record, version, code_page));
    out.reduced = (read32(file, at + record_field::flags) & thumbnail_flag_reduced) != 0;

    // A picture that says its pixels start inside the record is damaged.
    if (read32(file, bmp_pixel_offset_field) < at + thumbnail_record_size) return 1;
    std::vector<std::uint8_t> bmp(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(at));
    bmp.insert(bmp.end(), file.begin() + static_cast<std::ptrdiff_t>(at + thumbnail_record_size), file.end());
    // Undoes the shift made when saving, so the loader sees an ordinary BMP. The test on the pixel
    // offset above keeps this subtraction from going below zero.
    write_u32(bmp.data() + bmp_pixel_offset_field, read32(bmp, bmp_pixel_offset_field) - thumbnail_record_size);

    // Has to outlive the loop below, where the textures are created.
    mip_levels_guard_t mip_levels(thumbnail_mip_levels);
    // The formats are tried in order and the first success wins: a 16-bit format only on a 16-bit
    // display, then 24-bit, then the file's own.
    std::vector<std::uint32_t> formats;
    const gpu::device_t* device = shell::GetD3DDevice();
    if (device && is_16_bit_display(device->display_mode().format)) formats.push_back(gpu::fmt::x1r5g5b5);
    formats.push_back(gpu::fmt::r8g8b8);
    formats.push_back(gpu::fmt::unknown);  // the file's own
    graphics::D3DTexture* texture = nullptr;
    for (const std::uint32_t format : formats) {
        if (!gpu::failed(graphics::CreateTextureFromMemory(bmp.data(), static_cast<std::uint32_t>(bmp.size()), format,
                                                           &texture)) &&
            texture)
            break;
        // Drops whatever a failed attempt left behind, as the test after the loop takes a non-null
        // pointer for success.
        texture = nullptr;
    }
    if (!texture) return 1;
    out.texture = texture;
    FitThumbnailSize(texture->level_width, texture->level_height, out.draw_width, out.draw_height);
    return 0;
}

// The catalogue service.

void slot_catalogue_t::ensure_loaded() { LoadSlotCatalogue(); }
// Does not load the catalogue: until ensure_loaded has run, a slot can read as unused although its
// file exists.
bool slot_catalogue_t::slot_used(std::int32_t slot) {
    return valid_slot(slot) && SlotCatalogue()[static_cast<std::size_t>(slot)].used;
}
// An invalid slot and a cleared entry both give 0.
std::uint64_t slot_catalogue_t::slot_file_time(std::int32_t slot) {
    return valid_slot(slot) ? SlotCatalogue()[static_cast<std::size_t>(slot)].file_time : 0;
}
void slot_catalogue_t::update_entry(std::int32_t slot, const SaveHeader& header) {
    UpdateSlotCatalogueEntry(slot, header);
}
void slot_catalogue_t::delete_thumbnail(std::int32_t slot) { (void)DeleteSlotThumbnail(slot); }
void slot_catalogue_t::queue_thumbnail(std::int32_t) {
    orvik::service::report_null("save snapshot", "queue_thumbnail");
}
void slot_catalogue_t::write_thumbnail(std::int32_t) {
    orvik::service::report_null("save snapshot", "write_thumbnail");
}

void InstallSlotCatalogueService() { SlotCatalogueService.install(std::make_shared<slot_catalogue_t>()); }
