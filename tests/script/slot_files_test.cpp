/*
 * Checks deleting, copying and exchanging save slots, each made of a body file, a thumbnail and a
 * catalogue entry that have to change together. A test writes its slots, loads the catalogue, may
 * set rules in files_ that make a file operation fail, and then compares bytes, entries and
 * leftover work files. The catalogue has to be loaded after the files are written, because it
 * reads them once. The rules name files by number plus one: slot 1 is save002.dat.
 */
#include <string>
#include <vector>

#include "olib/log_capture.h"
#include "script/slot_files.h"
#include "script/slot_fixture.h"

namespace {

using namespace slot_test;
namespace err = platform::err;

class SlotFilesTest : public SlotTest {
protected:
  // A used slot with a body and a thumbnail of its own.
  void save(std::int32_t slot, const std::u16string &title) {
    write_slot(slot, title);
    write_thumbnail(slot);
  }
  static std::vector<std::u16string> work_files() {
    std::vector<std::u16string> paths;
    for (const char16_t *ext : {u".snap.wrk", u".body.bak", u".snap.bak",
                                u".a.body.bak", u".a.snap.bak", u".a.snap.wrk",
                                u".b.body.bak", u".b.snap.bak", u".b.snap.wrk"})
      paths.push_back(SlotWorkFilePath(ext));
    return paths;
  }
  void expect_no_work_files() {
    for (const auto &path : work_files())
      EXPECT_FALSE(exists(path)) << platform::text::utf16_to_utf8(path);
  }
};

TEST_F(SlotFilesTest, DeletingRetriesAFileInUseAndTreatsAMissingOneAsGone) {
  write_slot(1, u"x");
  const std::u16string path = SlotFileName(1);
  // times is how often the rule fires, -1 meaning without end. A busy file gets ten tries with a
  // wait between them, so 3 failures give 4 removes and 3 waits, and a lasting one gives 10 and 9.
  // Access denied ends at the first try. A missing file or folder counts as success; gone is false
  // there because the rule answers without touching the disk.
  struct {
    const char *what;
    err::code_t code;
    int times;
    err::code_t result;
    int removes, waits;
    bool gone;
  } cases[] = {
      {"sharing, then free", err::sharing_violation, 3, 0, 4, 3, true},
      {"locked throughout", err::lock_violation, -1, err::lock_violation, 10, 9,
       false},
      {"mapped throughout", 1224, -1, 1224, 10, 9, false},
      {"denied", err::access_denied, -1, err::access_denied, 1, 0, false},
      {"not found", err::file_not_found, -1, 0, 1, 0, false},
      {"no folder", err::path_not_found, -1, 0, 1, 0, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Written anew for each case, since the case before may have deleted it.
    write_slot(1, u"x");
    files_.removes = files_.waits = 0;
    files_.remove_rules = {{"save002.dat", {c.code, c.times}}};
    EXPECT_EQ(DeleteSlotFile(path), c.result);
    EXPECT_EQ(files_.removes, c.removes);
    EXPECT_EQ(files_.waits, c.waits);
    EXPECT_EQ(!exists(path), c.gone);
  }
  // An empty path is an error, although path_not_found from the disk counts as success above.
  EXPECT_EQ(DeleteSlotFile(u""), err::path_not_found);
}

TEST_F(SlotFilesTest, CopyingRetriesAndAMissingSourceClearsTheDestination) {
  write_slot(1, u"source");
  write_slot(2, u"old");
  const std::u16string source = SlotFileName(1), destination = SlotFileName(2);
  // Copy rules look at the destination's name. Two failures and then a success make two waits.
  files_.copy_rules = {{"save003.dat", {err::sharing_violation, 2}}};
  EXPECT_TRUE(CopySlotFile(destination, source));
  EXPECT_EQ(files_.waits, 2);
  EXPECT_EQ(bytes(destination), bytes(source));

  files_.copy_rules = {{"save003.dat", {err::sharing_violation, -1}}};
  files_.waits = 0;
  EXPECT_FALSE(CopySlotFile(destination, source));
  // Nine waits mean ten tries, the same limit as for deleting.
  EXPECT_EQ(files_.waits, 9);

  files_.copy_rules = {{"save003.dat", {err::access_denied, -1}}};
  EXPECT_FALSE(CopySlotFile(destination, source));
  EXPECT_TRUE(exists(destination));

  files_.copy_rules.clear();
  // Slot 50 has no file. The copy makes the destination match its source, so it removes the old
  // file and reports success.
  EXPECT_TRUE(CopySlotFile(destination, SlotFileName(50)));
  EXPECT_FALSE(exists(destination));
  EXPECT_FALSE(CopySlotFile(u"", source));
}

TEST_F(SlotFilesTest, RestampingMovesARecordToItsNewSlotAndDropsAForeignOne) {
  write_thumbnail(3);
  const std::u16string path = SlotThumbnailPath(3);
  // The arguments are the path, the new slot and the slot the record must name now. The check
  // below also shows that the checksum was renewed.
  EXPECT_TRUE(RestampThumbnail(path, 9, 3));
  EXPECT_EQ(record_slot(path), 9);
  EXPECT_EQ(CheckThumbnailRecord(bytes(path), 9, false), ThumbnailCheck::ok);

  EXPECT_TRUE(RestampThumbnail(path, 4, 3)); // names slot 9, not 3
  EXPECT_FALSE(exists(path));
  EXPECT_TRUE(RestampThumbnail(path, 4, 3)); // nothing there

  // Room for the bitmap headers but not for a record: this is a failure, unlike the missing file
  // above.
  put_bytes(path, std::vector<std::uint8_t>(54, 0));
  EXPECT_FALSE(RestampThumbnail(path, 4, 3));
  EXPECT_FALSE(RestampThumbnail(u"", 4, 3));
}

TEST_F(SlotFilesTest,
       CopyingAnAutomaticSaveGivesTheUserSlotItsBodyThumbnailAndEntry) {
  open_device();
  save(105, u"Auto");
  set_file_time(SlotFileName(105), 134170743671234567ull);
  // The destination is in use beforehand, so the copy has to replace a save and not just fill a
  // gap.
  write_slot(7, u"Old seven");
  LoadSlotCatalogue();

  ASSERT_TRUE(CopySaveSlot(7, 105));
  EXPECT_EQ(bytes(SlotFileName(7)), bytes(SlotFileName(105)));
  SlotThumbnail loaded;
  // Loading checks the slot named in the record, so success means the copied thumbnail was
  // restamped from 105 to 7.
  ASSERT_EQ(LoadSlotThumbnail(7, loaded, 0), 0);
  loaded.texture->Release();
  ASSERT_EQ(LoadSlotThumbnail(105, loaded, 0), 0); // the source keeps its own
  loaded.texture->Release();
  const SlotCatalogueEntry &seven = SlotCatalogue()[7],
                           &auto_entry = SlotCatalogue()[105];
  EXPECT_TRUE(seven.used);
  // The entry takes the source's file time, not the moment of the copy.
  EXPECT_EQ(seven.file_time, 134170743671234567ull);
  EXPECT_EQ(seven.header.bytes, auto_entry.header.bytes);
  expect_no_work_files();
  close_device();
}

TEST_F(SlotFilesTest, CopiesThatCannotBeMadeTouchNoFile) {
  write_slot(1, u"one");
  write_slot(2, u"two");
  LoadSlotCatalogue();
  const auto before = bytes(SlotFileName(2));
  // Zeroed so that only the calls below count. Copying a slot onto itself succeeds, yet it must
  // not copy a file either.
  files_.copies = 0;
  EXPECT_FALSE(CopySaveSlot(2, 40));  // unused source
  EXPECT_FALSE(CopySaveSlot(100, 1)); // no user slot
  EXPECT_FALSE(CopySaveSlot(2, 110));
  EXPECT_TRUE(CopySaveSlot(1, 1));
  EXPECT_EQ(files_.copies, 0);
  EXPECT_EQ(bytes(SlotFileName(2)), before);
}

TEST_F(SlotFilesTest, AForeignThumbnailIsDroppedByACopy) {
  save(1, u"one");
  write_thumbnail(9);
  // A sound record under the wrong name. The copy cannot restamp it for slot 2, and slot 2's
  // earlier thumbnail must not stay beside the new body.
  put_bytes(SlotThumbnailPath(1), bytes(SlotThumbnailPath(9))); // names slot 9
  write_thumbnail(2);
  LoadSlotCatalogue();
  ASSERT_TRUE(CopySaveSlot(2, 1));
  EXPECT_FALSE(exists(SlotThumbnailPath(2)));
  EXPECT_EQ(bytes(SlotFileName(2)), bytes(SlotFileName(1)));
}

TEST_F(SlotFilesTest, ASourceWhoseBodyVanishedFailsAndLeavesTheDestination) {
  save(1, u"one");
  save(2, u"two");
  LoadSlotCatalogue();
  const auto body = bytes(SlotFileName(2)), snap = bytes(SlotThumbnailPath(2));
  const auto entry = SlotCatalogue()[2];
  // Removed after the catalogue was loaded, so the entry still says used and the copy finds out
  // only when it reaches the file.
  ASSERT_TRUE(fs::remove(native(SlotFileName(1))));

  EXPECT_FALSE(CopySaveSlot(2, 1));
  EXPECT_EQ(bytes(SlotFileName(2)), body);
  EXPECT_EQ(bytes(SlotThumbnailPath(2)), snap);
  EXPECT_EQ(SlotCatalogue()[2].header.bytes, entry.header.bytes);
  EXPECT_EQ(SlotCatalogue()[2].file_time, entry.file_time);
  expect_no_work_files();
}

TEST_F(SlotFilesTest,
       ABusyDestinationFailsTheCopyAndAFailedRollBackKeepsItsBackup) {
  save(1, u"one");
  save(2, u"two");
  LoadSlotCatalogue();
  const auto body = bytes(SlotFileName(2));
  // Busy for longer than the retries: the copy fails, the body put back.
  files_.copy_rules = {{"save003.dat", {err::sharing_violation, 10}}};
  // The ten failures use up the ten tries of the body copy. The rule is then spent, so the
  // roll-back to the same file name goes through.
  EXPECT_FALSE(CopySaveSlot(2, 1));
  EXPECT_EQ(bytes(SlotFileName(2)), body);
  EXPECT_EQ(SlotCatalogue()[2].header.title(), u"two");
  expect_no_work_files();

  // Refused throughout: the roll-back cannot put the body back either.
  olib_test::log_capture_t log;
  files_.copy_rules = {{"save003.dat", {err::access_denied, -1}}};
  EXPECT_FALSE(CopySaveSlot(2, 1));
  const std::u16string backup = SlotWorkFilePath(u".body.bak");
  // The backup stays because the roll-back was refused. It holds slot 2's old body, and the log
  // names it so that it can be found.
  EXPECT_EQ(bytes(backup), body);
  EXPECT_FALSE(exists(SlotWorkFilePath(u".snap.bak")));
  const std::string text = platform::text::utf16_to_utf8(log.debug_text());
  EXPECT_NE(text.find("saveload:CopySaveSlot: error."), std::string::npos)
      << text;
  EXPECT_NE(text.find("save111.body.bak"), std::string::npos) << text;
}

TEST_F(SlotFilesTest,
       ExchangingWithAnUnusedSlotMovesTheSaveAndRemovesTheWorkFiles) {
  open_device();
  save(3, u"three");
  LoadSlotCatalogue();
  const auto body = bytes(SlotFileName(3));
  const auto entry = SlotCatalogue()[3];

  ASSERT_TRUE(ExchangeSaveSlots(3, 8));
  EXPECT_EQ(bytes(SlotFileName(8)), body);
  EXPECT_FALSE(exists(SlotFileName(3)));
  // The unused side has no files to give, so slot 3 must end up empty instead of keeping a second
  // copy.
  EXPECT_FALSE(exists(SlotThumbnailPath(3)));
  EXPECT_FALSE(SlotCatalogue()[3].used);
  EXPECT_EQ(SlotCatalogue()[8].header.bytes, entry.header.bytes);
  EXPECT_EQ(SlotCatalogue()[8].file_time, entry.file_time);
  SlotThumbnail loaded;
  // Loads under slot 8 only if the record was restamped from 3.
  ASSERT_EQ(LoadSlotThumbnail(8, loaded, 0), 0);
  loaded.texture->Release();
  expect_no_work_files();
  close_device();
}

TEST_F(SlotFilesTest,
       ExchangingTwoSavesSwapsThemAndAFailureMidwayPutsBothBack) {
  save(3, u"three");
  save(4, u"four");
  LoadSlotCatalogue();
  const auto three = bytes(SlotFileName(3)), four = bytes(SlotFileName(4));
  ASSERT_TRUE(ExchangeSaveSlots(3, 4));
  EXPECT_EQ(bytes(SlotFileName(3)), four);
  EXPECT_EQ(bytes(SlotFileName(4)), three);
  // The records are restamped as the files change places, so each thumbnail names the slot it now
  // lies in.
  EXPECT_EQ(record_slot(SlotThumbnailPath(3)), 3);
  EXPECT_EQ(record_slot(SlotThumbnailPath(4)), 4);
  EXPECT_EQ(SlotCatalogue()[3].header.title(), u"four");
  EXPECT_EQ(SlotCatalogue()[4].header.title(), u"three");

  // Slot 4's thumbnail cannot be written once: everything goes back.
  files_.copy_rules = {{"save005.bmp", {err::access_denied, 1}}};
  // The rule fires once, and since access denied is not retried that is enough to fail the
  // exchange. The roll-back can then write save005.bmp again. The slots return to their state
  // after the first exchange, with "four" in slot 3.
  EXPECT_FALSE(ExchangeSaveSlots(3, 4));
  EXPECT_EQ(bytes(SlotFileName(3)), four);
  EXPECT_EQ(bytes(SlotFileName(4)), three);
  EXPECT_EQ(record_slot(SlotThumbnailPath(4)), 4);
  EXPECT_EQ(SlotCatalogue()[3].header.title(), u"four");
  expect_no_work_files();

  EXPECT_FALSE(ExchangeSaveSlots(20, 21)); // neither used
  // Slot 100 is an automatic slot and cannot take part, though slot 3 is in use.
  EXPECT_FALSE(ExchangeSaveSlots(3, 100));
}

TEST_F(SlotFilesTest, DeletingASlotRemovesItsFilesAndMarksItUnused) {
  save(5, u"five");
  save(6, u"six");
  LoadSlotCatalogue();
  ASSERT_TRUE(DeleteSaveSlot(5));
  EXPECT_FALSE(exists(SlotFileName(5)));
  EXPECT_FALSE(exists(SlotThumbnailPath(5)));
  EXPECT_FALSE(SlotCatalogue()[5].used);
  EXPECT_EQ(SlotCatalogue()[5].header.title(),
            u"five"); // the other fields stay

  EXPECT_TRUE(DeleteSaveSlot(30)); // never there
  EXPECT_FALSE(DeleteSaveSlot(100));

  files_.remove_rules = {{"save007.dat", {err::access_denied, -1}}};
  // When the body cannot be deleted, the thumbnail and the used mark stay too, so the slot remains
  // a complete save.
  EXPECT_FALSE(DeleteSaveSlot(6));
  EXPECT_TRUE(SlotCatalogue()[6].used);
  EXPECT_TRUE(exists(SlotThumbnailPath(6)));
}

} // namespace
