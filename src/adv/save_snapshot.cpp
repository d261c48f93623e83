/*
 * Copies the back buffer into a small render texture and hands that picture to the slot
 * thumbnails. Each frame the readiness test sets the busy and calm marks and may raise a request;
 * the request handler then takes the picture and, if the screen was calm, works off the queued
 * slots. All of it shares one record, whose two texture pointers own one reference each even while
 * both name the same texture.
 */
#include "adv/save_snapshot.h"

#include <algorithm>

#include "adv/adv_runtime.h"
#include "adv/message_pages.h"
#include "adv/scenario_joins.h"
#include "adv/scene_objects.h"
#include "files/hresult_name.h"
#include "graphics/d3d_texture.h"
#include "app/d3d_application.h"
#include "olib/battle_entry.h"
#include "olib/log_stream.h"
#include "olib/shell_services.h"
#include "platform/gpu.h"
#include "script/slot_catalogue.h"

namespace adv {

namespace {

namespace gpu = platform::gpu;

// Effects longer than this are slow backdrops (a drifting sky, a long
// fade); the screen counts as calm while they run.
constexpr double longest_busy_effect = 3.0;

// Takes the pointer by reference and nulls it, so dropping the same pointer twice releases only
// once.
void drop(graphics::D3DTexture*& texture) {
    if (texture) texture->Release();
    texture = nullptr;
}

// Both ends matter: a duration of 0 is not busy, 3.0 still is, and 3.5 already counts as a slow
// backdrop.
bool list_busy(const AnimationCommandList& commands) {
    return std::any_of(commands.begin(), commands.end(), [](const AnimationCommand& c) {
        return c.duration > 0.0 && c.duration <= longest_busy_effect;
    });
}

bool scene_busy() {
    for (const SceneObject& o : SceneObjects()) {
        if (o.snapshot_exempt) continue;
        if (o.layer && list_busy(o.layer->commands)) return true;
        if (o.sprite && list_busy(o.sprite->commands)) return true;
    }
    // A running battle process keeps the screen busy until it is both visible and active; without
    // a battle process this part is false.
    return orvik::Battle::battle_process() && (!orvik::Battle::battle_visible() || !orvik::Battle::battle_active());
}

// The render texture snapshots are copied into: X1R5G5B5, or the back
// buffer's format where the device refuses that.
graphics::D3DTexture* make_capture_texture(gpu::device_t& device, bool reduced) {
    const std::uint32_t w = reduced ? reduced_snapshot_width : snapshot_width;
    const std::uint32_t h = reduced ? reduced_snapshot_height : snapshot_height;
    graphics::D3DTexture* made = nullptr;
    hresult_t hr = graphics::CreateEmptyTexture(w, h, gpu::usage::rendertarget, gpu::fmt::x1r5g5b5,
                                                gpu::pool::default_, &made);
    if (gpu::failed(hr)) {
        std::shared_ptr<gpu::surface_t> back;
        if (gpu::failed(device.get_back_buffer(0, back)) || !back) return nullptr;
        hr = graphics::CreateEmptyTexture(w, h, gpu::usage::rendertarget, back->desc().format, gpu::pool::default_,
                                          &made);
        if (gpu::failed(hr)) return nullptr;
    }
    // A wrapper without a device texture inside is given back here, so callers need to test only
    // for null.
    if (made && !made->texture) drop(made);
    return made;
}

}  // namespace

save_snapshot_t& SaveSnapshot() {
    static save_snapshot_t state;
    return state;
}

void UpdateSnapshotReadiness() {
    save_snapshot_t& s = SaveSnapshot();
    save_points_t& points = SavePoints();
    bool ready = !points.snapshots_suppressed && !SystemMenuOpen();
    s.busy = scene_busy();
    if (s.busy) ready = false;
    // The busy mark is already fresh at this point, but calm stays false and no snapshot is
    // requested. With the request zeroed, the next frame takes the normal path and clears
    // request_seen again.
    if (s.wait_request != 0) {
        // `_wait` asked anew: this frame only takes the request in.
        s.wait_request = 0;
        s.request_seen = true;
        s.calm = false;
        return;
    }
    s.request_seen = false;
    s.calm = ready;
    // The request is only raised here, never lowered; ProcessSnapshotRequests clears it. With
    // disable_save_point set, a calm screen still gets its snapshot if the last page allowed save
    // points.
    if (ready && (points.last_page_allowed || !GetSystemFlag(system_flag::disable_save_point)))
        points.snapshot_requested = true;
}

void ProcessSnapshotRequests() {
    save_snapshot_t& s = SaveSnapshot();
    save_points_t& points = SavePoints();
    points.snapshot_requested = false;
    // The caption is fixed together with the picture, so a thumbnail written later carries the
    // text that belonged to this screen, even if snapshot_text has moved on.
    s.caption = points.snapshot_text;
    points.snapshot_restart = true;
    CaptureSaveSnapshot();
    // On a screen that is not calm the snapshot is still replaced, but the queued slots stay for a
    // later calm one.
    if (!s.calm) return;
    s.calm = false;
    // Slots are taken from the back: with 3 and then 5 queued, 5 is written first. Each is removed
    // from the queue before its write, so a failed write is not tried again.
    while (!s.queued_slots.empty()) {
        const std::int32_t slot = s.queued_slots.back();
        s.queued_slots.pop_back();
        DeleteSlotThumbnail(slot);
        SaveSnapshotThumbnail(slot);
    }
}

bool CaptureSaveSnapshot() {
    save_snapshot_t& s = SaveSnapshot();
    const bool reduced = GetSystemFlag(system_flag::thumbnail_mosaic);
    // The old snapshot goes before anything can fail, so a failed capture leaves none instead of
    // an outdated one. The capture texture is kept for reuse unless the reduced setting has
    // changed its size.
    drop(s.snapshot);
    if (s.capture && s.capture_reduced != reduced) drop(s.capture);
    gpu::device_t* device = shell::GetD3DDevice();
    if (!device) return false;
    if (!s.capture) {
        s.capture = make_capture_texture(*device, reduced);
        if (!s.capture) return false;
        s.capture_reduced = reduced;
    }

    std::shared_ptr<gpu::surface_t> back, level;
    hresult_t hr = device->get_back_buffer(0, back);
    if (!gpu::failed(hr)) hr = s.capture->texture->surface_level(0, level);
    if (gpu::failed(hr) || !back || !level) return false;
    const gpu::surface_desc_t b = back->desc();
    const game_viewport_t& v = GameViewportRect;
    // The viewport may reach past the back buffer, so it is cut to it: a left edge of -10 becomes
    // 0, and a right edge of 1300 on a 1280 wide buffer becomes 1280.
    const gpu::rect_t source{std::max(v.left, 0), std::max(v.top, 0), std::min(v.right, std::int32_t(b.width)),
                             std::min(v.bottom, std::int32_t(b.height))};
    // The picture keeps the design's 16:9 shape inside the texture.
    const auto w = std::int32_t(reduced ? reduced_snapshot_width : snapshot_width);
    const auto h = std::int32_t(reduced ? reduced_snapshot_height : snapshot_height);
    const gpu::rect_t destination{0, 0, std::min(w, w * 1280 / 720), std::min(h, w * 720 / 1280)};
    hr = device->stretch_rect(*back, &source, *level, &destination, gpu::texf::none);
    if (gpu::failed(hr)) {
        DebugPrintf("%s: %s", "StretchRect", HResultName(hr));
        return false;
    }
    s.snapshot = s.capture;
    // Snapshot and capture now share one texture, so the second pointer needs its own reference;
    // dropping the snapshot at the next capture then leaves the render texture alive.
    s.snapshot->AddRef();
    s.snapshot_reduced = reduced;
    return true;
}

bool SaveSnapshotThumbnail(std::int32_t slot) {
    const save_snapshot_t& s = SaveSnapshot();
    // SaveSlotThumbnail reports success as 0, which becomes true here.
    return SaveSlotThumbnail(slot, s.snapshot, s.snapshot_reduced, s.caption) == 0;
}

void QueueSnapshotThumbnail(std::int32_t slot) { SaveSnapshot().queued_slots.push_back(slot); }

void ResetSaveSnapshot() {
    save_snapshot_t& s = SaveSnapshot();
    // The record holds plain pointers, so both references must be given back before the fresh
    // record overwrites them.
    drop(s.snapshot);
    drop(s.capture);
    s = save_snapshot_t{};
    SavePoints().snapshot_text.clear();
}

}  // namespace adv
