// Slot copy, exchange and delete for the save and load menus. Each works on
// the slot's body file, its thumbnail and its catalogue entry together,
// through backup and work files named after file number 111, so that a
// failure while writing the destination puts the destination back. A
// roll-back that fails itself keeps its backups and says so in the log.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error.h"

// Copies a save (slot 0-109) into a user slot (0-99).
[[nodiscard]] bool CopySaveSlot(std::int32_t destination, std::int32_t source);
// Exchanges two user slots; at least one must be used.
[[nodiscard]] bool ExchangeSaveSlots(std::int32_t a, std::int32_t b);
// Deletes a user slot's files and marks it unused.
[[nodiscard]] bool DeleteSaveSlot(std::int32_t slot);

// 0 when the file is gone (or was never there), else the error code. A file
// in use (sharing or lock violation, mapped section) is tried up to ten
// times, 50 ms apart.
platform::err::code_t DeleteSlotFile(std::u16string_view path);
// Copies source over destination with the same retries. A missing source
// makes the destination missing too (true when it is gone).
bool CopySlotFile(std::u16string_view destination, std::u16string_view source);
// Re-stamps a thumbnail copied from expected_slot for new_slot. A missing
// file is true; a record that fails its checks drops the file (true).
bool RestampThumbnail(std::u16string_view path, std::uint32_t new_slot,
                      std::uint32_t expected_slot);

// A work or backup file: file number 111's name with the extension
// (".snap.wrk", ".body.bak", ".a.body.bak" ...).
std::u16string SlotWorkFilePath(std::u16string_view extension);

// The file operations under the slot files. Tests put one of their own in
// place to make a file busy or a copy fail.
class slot_file_system_t {
public:
  virtual ~slot_file_system_t() = default;
  virtual bool exists(std::u16string_view path) = 0;
  virtual void clear_read_only(std::u16string_view path) = 0;
  // 0 or the error code.
  virtual platform::err::code_t remove(std::u16string_view path) = 0;
  // Replaces destination; 0 or the error code (file_not_found for a
  // missing source).
  virtual platform::err::code_t copy(std::u16string_view destination,
                                     std::u16string_view source) = 0;
  virtual void wait(std::uint32_t milliseconds) = 0;
};
// The files on disk.
class disk_slot_file_system_t : public slot_file_system_t {
public:
  bool exists(std::u16string_view path) override;
  void clear_read_only(std::u16string_view path) override;
  platform::err::code_t remove(std::u16string_view path) override;
  platform::err::code_t copy(std::u16string_view destination,
                             std::u16string_view source) override;
  void wait(std::uint32_t milliseconds) override;
};
slot_file_system_t &SlotFileSystem();
// Null puts the disk back.
void SetSlotFileSystem(slot_file_system_t *file_system);
