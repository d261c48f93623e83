#include "script/save_slots.h"

// Placeholder bodies so that the declarations link; the slots follow.

namespace {
null_load_replay_service_t null_load_replay;
null_slot_catalogue_service_t null_slot_catalogue;
SaveImage current_image;
}  // namespace

orvik::service::slot_t<load_replay_service_t> LoadReplayService("load replay", null_load_replay);
orvik::service::slot_t<slot_catalogue_service_t> SlotCatalogueService("slot catalogue", null_slot_catalogue);

void BuildSlotCommandMaps() {}
std::int32_t SlotOfLoadCommand(std::int32_t) { return -1; }
std::int32_t SlotOfSaveCommand(std::int32_t) { return -1; }
std::int32_t SlotFileNumber(std::int32_t slot) { return slot + 1; }
std::u16string SaveFileName(std::int32_t) { return {}; }
SaveImage& CurrentSaveImage() { return current_image; }
std::int32_t CurrentAutoSaveSlot() { return -1; }
std::int32_t LastLoadedSlot() { return -2; }
void ResetSaveSlots() {}
std::int32_t CaptureSavePoint(std::u16string_view, const char*, bool) { return 0; }
void InitAutoSaveSlot() {}
std::int32_t SaveGameData(std::int32_t, bool) { return save_result::no_slot; }
std::int32_t LoadGameData(std::int32_t) { return load_result::no_slot; }
bool LoadGlobalGameData() { return false; }
bool RewriteMemoryVariable(const char*) { return false; }
