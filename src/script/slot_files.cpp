/*
 * Copies, exchanges and deletes save slots so that body file, thumbnail and catalogue entry change
 * together. Copy and exchange first fill backup and work files and re-stamp the work thumbnails; a
 * failure up to there leaves the slots untouched, while one during the writes that follow starts
 * the roll-back. Nothing here loads the catalogue, so that has to happen beforehand. The work file
 * names are fixed, so two operations must not overlap.
 */
#include "script/slot_files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <span>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "files/debug_print.h"
#include "files/file_lookup.h"
#include "files/save_file.h"
#include "platform/clock.h"
#include "platform/path.h"
#include "script/slot_catalogue.h"

namespace {

namespace err = platform::err;
namespace fs = std::filesystem;

// Lies past the slot numbers 0-109, so the work files are named after a number no slot has.
constexpr std::int32_t work_file_number = 111;
constexpr int attempts = 10;
// Ten attempts have nine waits between them, so a file that stays busy holds the caller for about
// 450 ms.
constexpr std::uint32_t retry_wait_ms = 50;
// A file mapped into another process's memory (ERROR_USER_MAPPED_FILE).
constexpr err::code_t user_mapped_file = 1224;

bool file_in_use(err::code_t code) {
  return code == err::sharing_violation || code == err::lock_violation ||
         code == user_mapped_file;
}

disk_slot_file_system_t &Disk() {
  static disk_slot_file_system_t disk;
  return disk;
}
slot_file_system_t *&Installed() {
  static slot_file_system_t *installed = nullptr;
  return installed;
}

// A missing source either clears the destination (what a plain slot file
// copy does) or fails the copy (what a save's body must never do: copying
// a vanished body would delete the destination and call it a copy).
enum class missing_source_t { clears_destination, fails };

// The loop is left by break only for an error that waiting cannot cure; a file still busy at the
// tenth attempt returns false directly, without a look at the source.
bool copy_slot_file(std::u16string_view destination, std::u16string_view source,
                    missing_source_t missing) {
  if (destination.empty() || source.empty())
    return false;
  slot_file_system_t &files = SlotFileSystem();
  files.clear_read_only(destination);
  err::code_t code = err::success;
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    code = files.copy(destination, source);
    if (code == err::success)
      return true;
    if (!file_in_use(code))
      break;
    if (attempt == attempts)
      return false;
    files.wait(retry_wait_ms);
  }
  // exists is asked too, in case a file system reports a missing source under another code. If the
  // source is there, the copy itself failed and the destination must not be deleted.
  const bool source_missing =
      code == err::file_not_found || !files.exists(source);
  if (!source_missing || missing == missing_source_t::fails)
    return false;
  return DeleteSlotFile(destination) == err::success;
}

// The backups of one operation; a roll-back copy that fails keeps the backup
// it could not put back, so nothing more is lost than the failed step lost.
class backups_t {
public:
  backups_t(const char *operation) : operation_(operation) {}
  void restore(std::u16string_view target, const std::u16string &backup) {
    if (CopySlotFile(target, backup))
      return;
    // remove skips recorded paths, so this backup outlives the clean-up that ends the operation.
    kept_.insert(backup);
    DebugPrintW(
        u"%S:%S: error. Roll-back failed; the backup \"%s\" of \"%s\" is kept.",
        "saveload", operation_, std::u16string(backup), std::u16string(target));
  }
  void remove(const std::u16string &path) const {
    if (!kept_.count(path))
      (void)DeleteSlotFile(path);
  }

private:
  const char *operation_;
  std::set<std::u16string> kept_;
};

// Gives true so that the slot operation goes on without a thumbnail: copying the now missing work
// file later clears the destination's thumbnail as well.
bool drop_file(std::u16string_view path) {
  SlotFileSystem().clear_read_only(path);
  (void)DeleteSlotFile(path);
  return true;
}

SlotCatalogueEntry &Entry(std::int32_t slot) {
  return SlotCatalogue()[static_cast<std::size_t>(slot)];
}

} // namespace

bool disk_slot_file_system_t::exists(std::u16string_view path) {
  const platform::path::resolved_t resolved =
      platform::path::resolve_absolute(path);
  std::error_code ec;
  return resolved.found() && fs::is_regular_file(resolved.path, ec);
}

// Errors are swallowed here; the remove or copy that follows reports its own.
void disk_slot_file_system_t::clear_read_only(std::u16string_view path) {
  const platform::path::resolved_t resolved =
      platform::path::resolve_absolute(path);
  if (!resolved.found())
    return;
  std::error_code ec;
  fs::permissions(resolved.path, fs::perms::owner_write, fs::perm_options::add,
                  ec);
}

err::code_t disk_slot_file_system_t::remove(std::u16string_view path) {
  const platform::path::resolved_t resolved =
      platform::path::resolve_absolute(path);
  switch (resolved.status) {
  case platform::path::status_t::refused:
    return err::invalid_name;
  case platform::path::status_t::missing:
    return err::file_not_found;
  case platform::path::status_t::parent_missing:
    return err::path_not_found;
  case platform::path::status_t::ok:
    break;
  }
  if (::unlink(resolved.path.c_str()) == 0)
    return err::success;
  return err::from_errno(errno, resolved.path);
}

err::code_t disk_slot_file_system_t::copy(std::u16string_view destination,
                                          std::u16string_view source) {
  const platform::path::resolved_t from =
      platform::path::resolve_absolute(source);
  if (from.status == platform::path::status_t::refused)
    return err::invalid_name;
  if (!from.found())
    return err::file_not_found;
  const platform::path::resolved_t to =
      platform::path::resolve_absolute(destination);
  if (to.status == platform::path::status_t::refused)
    return err::invalid_name;
  // A destination that is merely missing passes, since the copy creates it; a missing parent
  // folder does not.
  if (to.status == platform::path::status_t::parent_missing)
    return err::path_not_found;
  std::error_code ec;
  fs::copy_file(from.path, to.path, fs::copy_options::overwrite_existing, ec);
  if (!ec)
    return err::success;
  return ec.category() == std::generic_category() ||
                 ec.category() == std::system_category()
             ? err::from_errno(ec.value(), to.path)
             : err::gen_failure;
}

void disk_slot_file_system_t::wait(std::uint32_t milliseconds) {
  platform::clock::sleep_ms(milliseconds);
}

slot_file_system_t &SlotFileSystem() {
  return Installed() ? *Installed() : Disk();
}
void SetSlotFileSystem(slot_file_system_t *file_system) {
  Installed() = file_system;
}

std::u16string SlotWorkFilePath(std::u16string_view extension) {
  return WithFileExtension(SaveFileName(work_file_number), extension);
}

err::code_t DeleteSlotFile(std::u16string_view path) {
  // An error here, although path_not_found from remove counts as gone below: an empty path names
  // no file that could be gone.
  if (path.empty())
    return err::path_not_found;
  slot_file_system_t &files = SlotFileSystem();
  for (int attempt = 1;; ++attempt) {
    files.clear_read_only(path);
    const err::code_t code = files.remove(path);
    if (code == err::success || code == err::file_not_found ||
        code == err::path_not_found)
      return err::success;
    if (!file_in_use(code) || attempt == attempts)
      return code;
    files.wait(retry_wait_ms);
  }
}

bool CopySlotFile(std::u16string_view destination, std::u16string_view source) {
  return copy_slot_file(destination, source,
                        missing_source_t::clears_destination);
}

bool RestampThumbnail(std::u16string_view path, std::uint32_t new_slot,
                      std::uint32_t expected_slot) {
  if (path.empty())
    return false;
  if (!SlotFileSystem().exists(path))
    return true;
  const std::u16string name(path);
  // An unreadable file, or one of 54 bytes or less, fails the whole copy or exchange; a longer one
  // with a bad record only costs the thumbnail.
  const file_data_t data = LoadFileData(name.c_str());
  if (!data || data.size <= 54)
    return false;
  std::span<std::uint8_t> file(data.data.get(), data.size);
  // With false, a version-2 record fails too, so such a thumbnail is dropped rather than carried
  // over.
  if (CheckThumbnailRecord(file, expected_slot, false) != ThumbnailCheck::ok)
    return drop_file(path);
  // The passed check means the record lies inside the file, so the offset can be used as it is.
  // The CRC covers the slot number, so both have to change together.
  SetThumbnailRecordSlot(file.data() + ThumbnailRecordOffset(file), new_slot);
  if (!SaveFile(path, file.data(), data.size, true))
    return drop_file(path);
  return true;
}

bool CopySaveSlot(std::int32_t destination, std::int32_t source) {
  // A source of 100-109 is allowed, a destination is not: copying 105 to 12 can work, 12 to 105
  // gives false.
  if (source < 0 || source >= save_slot_count || destination < 0 ||
      destination >= user_slot_count)
    return false;
  if (!Entry(source).used)
    return false;
  if (source == destination)
    return true;
  const std::u16string body = SlotFileName(destination),
                       snap = SlotThumbnailPath(destination);
  const std::u16string source_body = SlotFileName(source),
                       source_snap = SlotThumbnailPath(source);
  const std::u16string snap_wrk = SlotWorkFilePath(u".snap.wrk"),
                       body_bak = SlotWorkFilePath(u".body.bak"),
                       snap_bak = SlotWorkFilePath(u".snap.bak");
  backups_t backups("CopySaveSlot");
  bool result = false;
  const SlotCatalogueEntry kept = Entry(destination);
  // If the destination is empty, its missing files clear any stale backup of the same name, so a
  // later restore deletes what was written instead of bringing back an older save.
  if (CopySlotFile(body_bak, body) && CopySlotFile(snap_bak, snap) &&
      CopySlotFile(snap_wrk, source_snap) &&
      RestampThumbnail(snap_wrk, static_cast<std::uint32_t>(destination),
                       static_cast<std::uint32_t>(source))) {
    // The body must exist, because the catalogue lists a save there. The thumbnail may be missing,
    // and then the destination's old one is removed.
    if (copy_slot_file(body, source_body, missing_source_t::fails) &&
        CopySlotFile(snap, snap_wrk)) {
      Entry(destination) = Entry(source);
      result = true;
    } else {
      backups.restore(body, body_bak);
      backups.restore(snap, snap_bak);
      Entry(destination) = kept;
    }
  }
  for (const std::u16string *path : {&body_bak, &snap_bak, &snap_wrk})
    backups.remove(*path);
  return result;
}

bool ExchangeSaveSlots(std::int32_t a, std::int32_t b) {
  if (a < 0 || a >= user_slot_count || b < 0 || b >= user_slot_count)
    return false;
  // With one slot unused the exchange becomes a move: its missing body leaves no backup, and
  // copying that missing backup deletes the other slot's body.
  if (!Entry(a).used && !Entry(b).used)
    return false;
  if (a == b)
    return true;
  const std::u16string a_body = SlotFileName(a), b_body = SlotFileName(b);
  const std::u16string a_snap = SlotThumbnailPath(a),
                       b_snap = SlotThumbnailPath(b);
  // Each copy is named after the slot that will receive it. With a = 3 and b = 7, slot 3's body
  // goes to b_body_bak and slot 7's to a_body_bak; the exchange then writes a_body_bak into slot
  // 3, while a roll-back refills slot 3 from b_body_bak.
  const std::u16string a_body_bak = SlotWorkFilePath(u".a.body.bak"),
                       a_snap_bak = SlotWorkFilePath(u".a.snap.bak"),
                       a_snap_wrk = SlotWorkFilePath(u".a.snap.wrk"),
                       b_body_bak = SlotWorkFilePath(u".b.body.bak"),
                       b_snap_bak = SlotWorkFilePath(u".b.snap.bak"),
                       b_snap_wrk = SlotWorkFilePath(u".b.snap.wrk");
  const auto ua = static_cast<std::uint32_t>(a),
             ub = static_cast<std::uint32_t>(b);
  backups_t backups("ExchangeSaveSlots");
  bool result = false;
  const SlotCatalogueEntry kept_a = Entry(a), kept_b = Entry(b);
  // Thumbnails are re-stamped in separate work copies, so the backups keep their old slot numbers
  // for a roll-back. With a = 3 and b = 7, a_snap_wrk must name slot 7 and is changed to name 3.
  if (CopySlotFile(b_body_bak, a_body) && CopySlotFile(a_body_bak, b_body) &&
      CopySlotFile(b_snap_bak, a_snap) && CopySlotFile(a_snap_bak, b_snap) &&
      CopySlotFile(a_snap_wrk, a_snap_bak) &&
      CopySlotFile(b_snap_wrk, b_snap_bak) &&
      RestampThumbnail(a_snap_wrk, ua, ub) &&
      RestampThumbnail(b_snap_wrk, ub, ua)) {
    if (CopySlotFile(a_body, a_body_bak) && CopySlotFile(b_body, b_body_bak) &&
        CopySlotFile(a_snap, a_snap_wrk) && CopySlotFile(b_snap, b_snap_wrk)) {
      // Uses the copies taken before the writes, since Entry(a) is already overwritten when
      // Entry(b) is set.
      Entry(a) = kept_b;
      Entry(b) = kept_a;
      result = true;
    } else {
      backups.restore(a_body, b_body_bak);
      backups.restore(b_body, a_body_bak);
      backups.restore(a_snap, b_snap_bak);
      backups.restore(b_snap, a_snap_bak);
      Entry(a) = kept_a;
      Entry(b) = kept_b;
    }
  }
  // The work files go too: a re-stamped copy of a thumbnail left beside the
  // saves serves nothing once the exchange is over.
  for (const std::u16string *path : {&a_body_bak, &b_body_bak, &a_snap_bak,
                                     &b_snap_bak, &a_snap_wrk, &b_snap_wrk})
    backups.remove(*path);
  return result;
}

bool DeleteSaveSlot(std::int32_t slot) {
  if (slot < 0 || slot >= user_slot_count)
    return false;
  // The body goes first: if it cannot be deleted, the thumbnail and the entry stay as they were. A
  // thumbnail that cannot be deleted does not fail the call.
  if (DeleteSlotFile(SlotFileName(slot)) != err::success)
    return false;
  (void)DeleteSlotFile(SlotThumbnailPath(slot));
  Entry(slot).used = false;
  return true;
}
