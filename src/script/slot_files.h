// Slot copy, exchange and delete for the save and load menus. Each works on
// the slot's body file, its thumbnail and its catalogue entry together,
// through backup and work files named after file number 111, so that a
// failure while writing the destination puts the destination back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error.h"

// Copies a save (slot 0-109) into a user slot (0-99).
[[nodiscard]] bool CopySaveSlot(int destination, int source);
// Exchanges two user slots; at least one must be used.
[[nodiscard]] bool ExchangeSaveSlots(int a, int b);
// Deletes a user slot's files and marks it unused.
[[nodiscard]] bool DeleteSaveSlot(int slot);

// 0 when the file is gone (or was never there), else the error code. A file
// held by another program is tried up to ten times, 50 ms apart.
platform::err::code_t DeleteSlotFile(std::u16string_view path);
// Copies source over destination with the same retries; a missing source
// makes the destination missing too.
bool CopySlotFile(std::u16string_view destination, std::u16string_view source);
// Re-stamps a thumbnail copied from expected_slot for new_slot. A missing
// file is true; a record that fails its checks drops the file (true).
bool RestampThumbnail(std::u16string_view path, std::uint32_t new_slot, std::uint32_t expected_slot);

// The work and backup files: file number 111's thumbnail name with another
// extension (".snap.wrk", ".body.bak", ".a.body.bak" …).
std::u16string SlotWorkFilePath(std::u16string_view extension);
