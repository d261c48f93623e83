// The save snapshot: the screen copy a save slot's thumbnail is made from.
// The screen is not copied when the player saves but earlier, once a page,
// a choice or a link selection asked for it and the screen is calm (no
// short effect still running), at the end of that frame. Automatic saves
// queue their slot here and get the thumbnail with the next calm snapshot.
// The request, the forced flag ("the last page allowed save points"), the
// hold-back flag and the snapshot text live with the save points
// (adv/message_pages.h); the rest is kept here. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace graphics {
class D3DTexture;
}

namespace adv {

// Texture sizes: full and reduced (system flag 25).
inline constexpr std::uint32_t snapshot_width = 256, snapshot_height = 144;
inline constexpr std::uint32_t reduced_snapshot_width = 32, reduced_snapshot_height = 18;

struct save_snapshot_t {
    graphics::D3DTexture* snapshot = nullptr;  // one reference; the current snapshot, or none
    bool snapshot_reduced = false;
    graphics::D3DTexture* capture = nullptr;  // one reference; render texture kept between snapshots
    bool capture_reduced = false;             // the size the capture texture was made for
    std::u16string caption;                   // the message text when the snapshot was taken
    std::uint16_t wait_request = 0;           // `_wait` with its snapshot argument
    bool request_seen = false;
    bool busy = false;
    bool calm = false;                       // queued thumbnails may be written
    std::vector<std::int32_t> queued_slots;  // automatic slots waiting for a thumbnail
};
save_snapshot_t& SaveSnapshot();

// Once per frame: decides whether the screen is calm and asks for a snapshot.
void UpdateSnapshotReadiness();
// At the end of a frame with a request: takes the snapshot and writes the
// queued thumbnails when the screen was calm.
void ProcessSnapshotRequests();
// Copies the back buffer into the capture texture; true when a snapshot is kept.
bool CaptureSaveSnapshot();
// Writes the current snapshot as the slot's thumbnail; true when written.
bool SaveSnapshotThumbnail(std::int32_t slot);
// Queues an automatic slot for the next calm snapshot.
void QueueSnapshotThumbnail(std::int32_t slot);
// Drops textures, caption, snapshot text and the queue (the runtime reset).
void ResetSaveSnapshot();

}  // namespace adv
