#include "adv/save_snapshot.h"

#include "platform/gpu.h"

namespace adv {

save_snapshot_t& SaveSnapshot() {
    static save_snapshot_t state;
    return state;
}

void UpdateSnapshotReadiness() {}
void ProcessSnapshotRequests() {}
bool CaptureSaveSnapshot() { return false; }
bool SaveSnapshotThumbnail(std::int32_t) { return false; }
void QueueSnapshotThumbnail(std::int32_t slot) { SaveSnapshot().queued_slots.push_back(slot); }
void ResetSaveSnapshot() { SaveSnapshot() = save_snapshot_t{}; }

}  // namespace adv
