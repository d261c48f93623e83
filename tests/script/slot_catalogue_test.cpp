/*
 * Checks the path from save files on disk to the catalogue, from there to the Load and Save menu
 * items, and the thumbnail files that go with the slots. Slot files are written first, because the
 * catalogue reads them once and then keeps its entries until it is reset, which the fixture does
 * around each test. Thumbnail tests write a bitmap with a record inside it, often patch its bytes,
 * and load it again. Loading a texture needs an open device, and the test releases the texture
 * before closing it.
 */
#include <stdlib.h>
#include <time.h>

#include <cstring>
#include <memory>
#include <string>

#include "app/shell_state.h"
#include "graphics/d3d_texture.h"
#include "platform/menu_model.h"
#include "script/script_start.h"
#include "script/slot_catalogue.h"
#include "script/slot_fixture.h"

namespace {

using namespace slot_test;

// 2026-03-04 05:06:07.1234567 UTC as a file time.
constexpr std::uint64_t base_time = 134170743671234567ull;
// File times count in units of 100 ns, so a second is ten million of them.
constexpr std::uint64_t second = 10000000ull;

// The zone of a test, put back afterwards.
class time_zone_t {
public:
  // The old value is copied before setenv, which may invalidate the pointer getenv returned. tzset
  // makes the C library take up the new zone.
  explicit time_zone_t(const char *zone) {
    if (const char *old = ::getenv("TZ"))
      old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~time_zone_t() {
    ::setenv("TZ", old_.c_str(), 1);
    ::tzset();
  }

private:
  // Stands when the environment names no zone.
  std::string old_ = "UTC";
};

// The File menu's shape: the "Load" and "Save" popups first, then the rest.
std::shared_ptr<platform::menu_t> file_menu() {
  auto menu = std::make_shared<platform::menu_t>();
  menu->append_popup(u"&Load", std::make_shared<platform::menu_t>());
  menu->append_popup(u"&Save", std::make_shared<platform::menu_t>());
  menu->append_command(u"E&xit", 41003);
  return menu;
}

class SlotCatalogueTest : public SlotTest {};

TEST_F(SlotCatalogueTest,
       OnlyWholeSavesWithTheUsedMarkerAreListedWithTheirFileTime) {
  write_slot(0, u"First");
  set_file_time(SlotFileName(0), base_time);
  // The marker 0 replaces the default used marker, so this file is whole but does not count as a
  // save.
  write_slot(1, u"Unmarked", 0);
  write_slot(2, u"Empty size");
  { // header total-size field 0
    // write_slot has no parameter for the size field, so the finished file is read back, changed
    // and written again.
    SaveImage image;
    ASSERT_TRUE(ReadSaveFile(SlotFileName(2), 65001, image));
    image.header.set_total_size(0);
    ASSERT_TRUE(WriteSaveFile(SlotFileName(2), image));
  }
  put_bytes(SlotFileName(3), {1, 2, 3, 4, 5, 6, 7, 8, 9});
  write_slot(104, u"Automatic");

  LoadSlotCatalogue();
  const auto &catalogue = SlotCatalogue();
  EXPECT_TRUE(catalogue[0].used);
  EXPECT_EQ(catalogue[0].header.title(), u"First");
  EXPECT_EQ(catalogue[0].file_time, base_time); // 100 ns kept
  EXPECT_TRUE(catalogue[104].used);
  // Slots 1 to 3 have files that are turned down, 5 and 109 have none; both kinds must end up as
  // the same blank entry.
  for (int slot : {1, 2, 3, 5, 109}) {
    SCOPED_TRACE(slot);
    EXPECT_FALSE(catalogue[static_cast<std::size_t>(slot)].used);
    EXPECT_EQ(catalogue[static_cast<std::size_t>(slot)].file_time, 0u);
    EXPECT_EQ(catalogue[static_cast<std::size_t>(slot)].header.total_size(),
              0u); // all zero
  }

  // Loaded once: a file written afterwards is not read again.
  write_slot(5, u"Later");
  LoadSlotCatalogue();
  EXPECT_FALSE(SlotCatalogue()[5].used);
}

TEST_F(SlotCatalogueTest, NewestSlotTakesTheLatestTimeAndTheLowestSlotOnTies) {
  // The entries are filled in by hand through the reference, so no files are needed here.
  auto &catalogue = SlotCatalogue();
  auto use = [&](int slot, std::uint64_t time) {
    catalogue[static_cast<std::size_t>(slot)].used = true;
    catalogue[static_cast<std::size_t>(slot)].file_time = time;
  };
  use(4, base_time);
  use(9, base_time + 1);
  use(12, base_time + 1);
  use(101, base_time);
  use(103, base_time);
  catalogue[50].file_time =
      base_time + 100; // not used: its time counts for nothing
  // The last slot is not part of the range: 0 to 9 gives 4 although slot 9 is newer. Slots 9 and
  // 12 tie, so 0 to 100 gives 9 and 10 to 100 gives 12. A range without used slots, or an empty
  // one, gives -1.
  struct {
    int first, last, newest;
  } cases[] = {{0, 100, 9},     {0, 9, 4},       {10, 100, 12}, {13, 100, -1},
               {100, 110, 101}, {102, 110, 103}, {0, 0, -1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + "-" + std::to_string(c.last));
    EXPECT_EQ(FindNewestSlot(c.first, c.last), c.newest);
  }
}

TEST_F(SlotCatalogueTest,
       SlotItemsShowLocalDateAndTimeTheNewestBoldAndTheirStates) {
  // POSIX zone strings count west as positive, so "JST-9" is nine hours ahead of UTC.
  const time_zone_t zone("JST-9");
  write_slot(3, u"Harbour");
  set_file_time(SlotFileName(3), base_time);
  write_slot(7, u"Older");
  set_file_time(SlotFileName(7), base_time - 60 * second);
  write_slot(105, u"Auto");
  // The same time as slot 3. User and automatic slots each have their own newest one, so the two
  // do not compete.
  set_file_time(SlotFileName(105), base_time);
  auto menu = file_menu();

  // Nothing has loaded the catalogue yet; the refresh has to do that itself before it fills the
  // two popups.
  RefreshSaveSlotCatalogue(menu.get());
  // A command is a base plus the slot, 40200 for Load and 40400 for Save. Slot 105 therefore has
  // 40305 and 40505.
  const platform::menu_item_t *load3 = menu->find_command(40203);
  const platform::menu_item_t *save3 = menu->find_command(40403);
  ASSERT_TRUE(load3 && save3);
  // 05:06:07 UTC is 14:06:07 in the zone; the C locale's short date.
  EXPECT_EQ(platform::text::utf16_to_utf8(load3->text),
            "03/04/26 14:06:07 Harbour");
  EXPECT_EQ(save3->text, load3->text);
  const std::uint32_t bold = platform::mf::default_item,
                      off = platform::mf::grayed | platform::mf::disabled;
  // An unused user slot can be saved to but not loaded. An automatic slot is greyed under Save
  // whether used or not, and still turns bold there when it is the newest.
  struct {
    std::uint32_t command, flags;
  } items[] = {
      {40203, bold},
      {40403, bold}, // the newest user slot
      {40207, 0},
      {40407, 0}, // used, older
      {40200, off},
      {40400, 0}, // unused: nothing to load
      {40305, bold},
      {40505, bold | off}, // the newest automatic slot, never saved by hand
      {40309, off},
      {40509, off},
  };
  for (const auto &item : items) {
    SCOPED_TRACE(item.command);
    const platform::menu_item_t *found = menu->find_command(item.command);
    ASSERT_TRUE(found);
    // The whole flag word is compared, so a stray extra flag fails as well.
    EXPECT_EQ(found->flags, item.flags);
  }
  EXPECT_EQ(menu->find_command(40200)->text, shell::UiTextOrEmpty(6));

  // Slot 3 deleted by hand: the remembered menu drops its bold item.
  SlotCatalogue()[3].used = false;
  // Slot 3's file is still on disk. The refresh must work from the changed entry and not read the
  // folder again, or the slot would come back.
  RefreshSaveSlotCatalogue(nullptr);
  EXPECT_EQ(menu->find_command(40203)->flags, off);
  // With slot 3 out, the older slot 7 is the newest user slot and takes over the bold mark.
  EXPECT_EQ(menu->find_command(40207)->flags, bold);
  for (std::uint32_t command = 40400; command < 40500; ++command)
    EXPECT_EQ(menu->find_command(command)->flags & bold,
              command == 40407 ? bold : 0u)
        << command;
}

TEST_F(SlotCatalogueTest, WithoutUsedUserSlotsNoUserItemIsBold) {
  // Slot 100 is the first automatic slot. Being the only used one, it must not be picked for the
  // user range 0 to 99.
  write_slot(100, u"Auto");
  auto menu = file_menu();
  RefreshSaveSlotCatalogue(menu.get());
  for (std::uint32_t slot = 0; slot < 100; ++slot) {
    EXPECT_EQ(menu->find_command(40200 + slot)->flags &
                  platform::mf::default_item,
              0u);
    EXPECT_EQ(menu->find_command(40400 + slot)->flags &
                  platform::mf::default_item,
              0u);
  }
  EXPECT_NE(menu->find_command(40300)->flags & platform::mf::default_item, 0u);
}

TEST_F(SlotCatalogueTest, TheShellsRefreshFillsTheWindowMenuThroughTheStartUp) {
  // Puts in the services used below, so it has to come before the call through ScriptHostService.
  InstallScriptHostServices();
  write_slot(0, u"Start");
  shell::Shell().window_mode = true;
  auto window_menu = std::make_shared<platform::menu_t>();
  // The File menu sits one level down here, unlike in the tests above, so the refresh has to find
  // it inside the window menu.
  window_menu->append_popup(u"&File", file_menu());
  shell::Shell().window_menu = window_menu;
  shell::ScriptHostService->refresh_save_slots();
  const platform::menu_item_t *item = window_menu->find_command(40200);
  ASSERT_TRUE(item);
  EXPECT_NE(platform::text::utf16_to_utf8(item->text).find("Start"),
            std::string::npos);
  EXPECT_TRUE(SlotCatalogueService.installed());
  EXPECT_TRUE(SlotCatalogueService->slot_used(0));
  // The shell state and the services are global. They are cleared here so that this test's menu
  // and hooks do not reach the next test.
  shell::Shell().window_menu.reset();
  shell::ScriptHostService.uninstall();
  SlotCatalogueService.uninstall();
}

// --- Thumbnails

std::vector<std::uint8_t> thumbnail_bytes(std::int32_t slot) {
  return SlotTest::bytes(SlotThumbnailPath(slot));
}

TEST_F(SlotCatalogueTest, ThumbnailFileHoldsTheRecordBetweenHeadersAndPixels) {
  const auto p = picture(32, 18);
  // Sixty characters are more than the record's 54 caption units can hold, which forces a cut.
  const std::u16string long_caption(60, u'x');
  ASSERT_EQ(SaveSlotThumbnailPicture(12, &p, true, long_caption), 0);
  const auto file = thumbnail_bytes(12);
  // 54 bytes are the two bitmap headers, 14 and 40; the record of 132 bytes follows them.
  ASSERT_GT(file.size(), 54u + 132u);
  std::uint32_t off_bits = 0, file_size = 0;
  // In a bitmap file header the file size is at byte 2 and the pixel offset at byte 10. The fields
  // are not aligned, hence memcpy.
  std::memcpy(&file_size, file.data() + 2, 4);
  std::memcpy(&off_bits, file.data() + 10, 4);
  // The offset must skip the record, giving 186; a plain bitmap reader then still finds the
  // pixels.
  EXPECT_EQ(off_bits, 54u + 132u);
  EXPECT_EQ(file_size, file.size() - 132u); // left as the encoder wrote it
  const std::uint8_t *record = file.data() + 54;
  EXPECT_EQ(std::memcmp(record, "MWSS", 4), 0);
  std::uint32_t words[5];
  std::memcpy(words, record + 4, sizeof words);
  EXPECT_EQ(words[0], 132u);
  EXPECT_EQ(words[1], 3u);
  EXPECT_EQ(words[2], 12u);
  EXPECT_EQ(words[3], 1u); // reduced
  std::u16string stored;
  // Caption units are stored low byte first from byte 20 of the record. 52 characters survive and
  // the last two units stay zero.
  for (int i = 0; i < 54; ++i)
    stored.push_back(
        static_cast<char16_t>(record[20 + 2 * i] | record[21 + 2 * i] << 8));
  EXPECT_EQ(stored, std::u16string(52, u'x') + std::u16string(2, u'\0'));
  EXPECT_EQ(CheckThumbnailRecord(file, 12, false), ThumbnailCheck::ok);

  // No picture: no thumbnail left behind.
  EXPECT_EQ(SaveSlotThumbnailPicture(12, nullptr, false, u""), 2);
  // The file written above is gone: a save without a picture answers 2 and removes the old
  // thumbnail.
  EXPECT_FALSE(exists(SlotThumbnailPath(12)));
}

TEST_F(SlotCatalogueTest, CaptionsLoseMarkupRubyTextAndLineBreaks) {
  // Square brackets go with their contents. Of a brace group only the part before "/" stays, and a
  // group without "/" goes entirely. An unclosed bracket drops the rest of the text, while an
  // unclosed brace still keeps its base.
  struct {
    const char16_t *in;
    const char16_t *out;
  } cases[] = {
      {u"[#f00]Word{base/ruby}", u"Wordbase"},
      {u"one\r\ntwo\n", u"onetwo"},
      {u"a{nogroup}b", u"ab"},
      {u"a{base/ruby", u"abase"},
      {u"keep[open", u"keep"},
      {u"x{ba}se/ruby}y",
       u"xba}sey"}, // "/" after the "}": the text up to it is kept
  };
  for (const auto &c : cases)
    EXPECT_EQ(CleanThumbnailCaption(c.in), c.out)
        << platform::text::utf16_to_utf8(c.in);

  open_device();
  // The same cleaning seen through a file: the caption that comes back has neither tag, ruby nor
  // line break.
  write_thumbnail(2, 32, 18, u"[red]Word{base/ruby}\nmore");
  SlotThumbnail loaded;
  ASSERT_EQ(LoadSlotThumbnail(2, loaded, 0), 0);
  EXPECT_EQ(loaded.caption, u"Wordbasemore");
  EXPECT_FALSE(loaded.reduced);
  loaded.texture->Release();
  close_device();
}

TEST_F(SlotCatalogueTest, ThumbnailsAreDrawnFittedTo1280By720) {
  open_device();
  // The draw size is the largest 16:9 box inside the picture. 256x200 is limited by its width, 256
  // * 9 / 16 = 144; 256x100 by its height, 100 * 16 / 9 = 177.8, cut to 177.
  struct {
    std::uint32_t w, h, draw_w, draw_h;
  } cases[] = {{256, 200, 256, 144},
               {256, 100, 177, 100},
               {256, 144, 256, 144},
               {32, 18, 32, 18}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    write_thumbnail(6, c.w, c.h);
    SlotThumbnail loaded;
    ASSERT_EQ(LoadSlotThumbnail(6, loaded, 0), 0);
    ASSERT_TRUE(loaded.texture);
    // The texture keeps the stored width; only the draw size is fitted.
    EXPECT_EQ(loaded.texture->level_width, c.w);
    EXPECT_EQ(loaded.draw_width, c.draw_w);
    EXPECT_EQ(loaded.draw_height, c.draw_h);
    loaded.texture->Release();
  }
  EXPECT_EQ(graphics::TextureMipLevels(), 1u); // put back after the load
  close_device();
}

TEST_F(SlotCatalogueTest, ADamagedForeignOrMisplacedThumbnailIsNotShown) {
  open_device();
  write_thumbnail(3);
  const std::vector<std::uint8_t> good = thumbnail_bytes(3);
  // A thumbnail copied by hand from slot 3 to slot 4's name.
  put_bytes(SlotThumbnailPath(4), good);
  SlotThumbnail loaded;
  // The record still names slot 3, so its bytes are intact but do not belong to this file name.
  EXPECT_EQ(LoadSlotThumbnail(4, loaded, 0), 1);
  EXPECT_EQ(loaded.texture, nullptr);
  EXPECT_EQ(loaded.caption, u"");

  // Overwrites four bytes of the good file. With fix_crc, SetThumbnailRecordSlot renews the
  // checksum afterwards, so that the changed field is what fails and not the checksum.
  auto with = [&](std::size_t at, std::uint32_t value, bool fix_crc) {
    std::vector<std::uint8_t> f = good;
    std::memcpy(f.data() + at, &value, 4);
    if (fix_crc)
      SetThumbnailRecordSlot(f.data() + 54, 3);
    return f;
  };
  // The huge header size puts the record at 14 + 0xFFFFFFF0 = 0xFFFFFFFE. Adding 132 in 32 bits
  // would wrap to 130 and seem to fit, so the range check needs wider arithmetic.
  struct {
    const char *what;
    std::vector<std::uint8_t> file;
    ThumbnailCheck check;
  } cases[] = {
      {"magic", with(54, 0x53535758, true), ThumbnailCheck::bad_magic},
      {"version", with(54 + 8, 4, true), ThumbnailCheck::bad_version},
      {"record size", with(54 + 4, 131, true), ThumbnailCheck::bad_size},
      {"crc", with(54 + 20, 0x00410041, false), ThumbnailCheck::bad_crc},
      // A header size that puts the record past the end, or across it.
      {"huge header", with(14, 0xFFFFFFF0u, false), ThumbnailCheck::no_record},
      {"record across the end",
       std::vector<std::uint8_t>(good.begin(), good.begin() + 54 + 100),
       ThumbnailCheck::no_record},
      {"54 bytes", std::vector<std::uint8_t>(good.begin(), good.begin() + 54),
       ThumbnailCheck::no_record},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CheckThumbnailRecord(c.file, 3, true), c.check);
    put_bytes(SlotThumbnailPath(3), c.file);
    SlotThumbnail out;
    // A failed load must clear what the caller's structure held before.
    out.caption = u"stale";
    EXPECT_EQ(LoadSlotThumbnail(3, out, 0), 1);
    EXPECT_EQ(out.caption, u"");
    EXPECT_EQ(out.texture, nullptr);
  }
  close_device();
}

TEST_F(SlotCatalogueTest, AVersion2RecordIsReadWithItsNarrowCaption) {
  open_device();
  write_thumbnail(8);
  std::vector<std::uint8_t> file = thumbnail_bytes(8);
  std::uint8_t *record = file.data() + 54;
  const std::uint32_t two = 2;
  std::memcpy(record + 8, &two, 4);
  // Clears the 108 caption bytes, so the shorter narrow text below ends in zeros without its own
  // terminator.
  std::memset(record + 20, 0, 108);
  const char narrow[] = "Caf\xc3\xa9 [x]";
  std::memcpy(record + 20, narrow, sizeof narrow - 1);
  // Must follow the edits, since it renews the checksum over the changed record.
  SetThumbnailRecordSlot(record, 8);
  put_bytes(SlotThumbnailPath(8), file);
  SlotThumbnail loaded;
  ASSERT_EQ(LoadSlotThumbnail(8, loaded, 0), 0);
  // The bytes are read as UTF-8, and the bracketed part is removed on loading; the space before it
  // stays.
  EXPECT_EQ(loaded.caption, u"Caf\u00e9 ");
  loaded.texture->Release();
  close_device();
}

TEST_F(SlotCatalogueTest, TextureFormatsFallBackToTheFilesOwn) {
  open_device();
  write_thumbnail(1, 64, 36);
  platform::gpu::device_t *device = shell::GetD3DDevice();
  ASSERT_TRUE(device);
  // The callback answers true for a format the device is to refuse. With these two refused, the
  // load has to go on to another one.
  device->set_format_refusal(
      [](std::uint32_t, std::uint32_t, std::uint32_t format) {
        return format == platform::gpu::fmt::r8g8b8 ||
               format == platform::gpu::fmt::x1r5g5b5;
      });
  SlotThumbnail loaded;
  ASSERT_EQ(LoadSlotThumbnail(1, loaded, 0), 0);
  ASSERT_TRUE(loaded.texture);
  EXPECT_NE(loaded.texture->format, platform::gpu::fmt::r8g8b8);
  // Released before the next load overwrites the pointer.
  loaded.texture->Release();

  // Nothing the device takes: no texture, but the caption stays.
  device->set_format_refusal(
      [](std::uint32_t, std::uint32_t, std::uint32_t) { return true; });
  // The record itself is good here, so unlike with a damaged file the caption is still handed
  // over.
  EXPECT_EQ(LoadSlotThumbnail(1, loaded, 0), 1);
  EXPECT_EQ(loaded.texture, nullptr);
  EXPECT_EQ(loaded.caption, u"caption");
  // An empty function lifts the refusal before the device is closed.
  device->set_format_refusal({});
  close_device();
}

TEST_F(SlotCatalogueTest, TheSnapshotTextureIsWrittenAsTheThumbnail) {
  open_device();
  graphics::D3DTexture *snapshot = nullptr;
  ASSERT_FALSE(platform::gpu::failed(graphics::CreateEmptyTexture(
      256, 144, platform::gpu::usage::rendertarget,
      platform::gpu::fmt::x1r5g5b5, platform::gpu::pool::default_, &snapshot)));
  ASSERT_TRUE(snapshot);
  ASSERT_EQ(SaveSlotThumbnail(20, snapshot, false, u"Page"), 0);
  // The caller still owns the snapshot after the save, and the file no longer needs it.
  snapshot->Release();
  SlotThumbnail loaded;
  ASSERT_EQ(LoadSlotThumbnail(20, loaded, 0), 0);
  EXPECT_EQ(loaded.draw_width, 256u);
  EXPECT_EQ(loaded.draw_height, 144u);
  EXPECT_EQ(loaded.caption, u"Page");
  loaded.texture->Release();

  // A null texture acts like a missing picture: the answer is 2 and the earlier file is removed.
  EXPECT_EQ(SaveSlotThumbnail(20, nullptr, false, u""), 2);
  EXPECT_FALSE(exists(SlotThumbnailPath(20)));
  close_device();
}

} // namespace
