/*
 * Tracks where the cursor is and which cursor mode is in force. position() asks the topmost live
 * owner that has a cursor, or else the system mouse; update() chooses the mode from the live
 * requests, the remembered position and the requested flag. Owners and requests are held weakly,
 * so they lapse when their last shared pointer goes. block may be null, and a NaN in its x means
 * that no position is remembered.
 */
#include "olib/cursor_owner.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "olib/input_info.h"
#include "olib/scene_core.h"
#include "olib/shell_services.h"

namespace orvik::input_info {

namespace {

constexpr float no_position = std::numeric_limits<float>::quiet_NaN();
// Moving this far (squared client pixels) from the remembered position puts
// the mouse back in use.
constexpr float moved_distance_squared = 16.0f;

// The added half puts the position at the centre of the pixel. The right and bottom edges count as
// outside, and a failed read gives NaN coordinates.
cursor_position_t read_mouse() {
    std::int32_t ix = 0, iy = 0;
    if (!GetCursorClientPosition(ix, iy)) return {no_position, no_position, false};
    const bool inside =
        ClientDrawRect.left <= ix && ix < ClientDrawRect.right && ClientDrawRect.top <= iy && iy < ClientDrawRect.bottom;
    return {static_cast<float>(ix) + 0.5f, static_cast<float>(iy) + 0.5f, inside};
}

}  // namespace

cursor_owner_stack_t& cursor_owner_stack() {
    static cursor_owner_stack_t stack;
    return stack;
}

void cursor_owner_stack_t::send(std::int32_t kind) { SetCursorMode(kind); }

// Needs block to exist. If the mouse cannot be read, NaN is stored, which later counts as no
// remembered position.
void cursor_owner_stack_t::remember_position() {
    const cursor_position_t p = position();
    block->x = p.x;
    block->y = p.y;
}

cursor_position_t cursor_owner_stack_t::position() {
    while (!owners.empty() && owners.back().expired()) owners.pop_back();
    for (auto it = owners.rbegin(); it != owners.rend(); ++it) {
        const std::shared_ptr<core::core_t> core = it->lock();
        if (!core) continue;
        input_inf_t::cursor_t* cursor = core->input_cursor();
        // A live owner without a cursor is passed over, so that one further down can still answer.
        if (!cursor) continue;
        if (cursor->read_stamp != cursor->stale_stamp) {
            cursor->update();
            cursor->read_stamp = cursor->stale_stamp;
        }
        return {cursor->x, cursor->y, cursor->inside};
    }
    return read_mouse();
}

bool cursor_owner_stack_t::bring_to_top(const std::shared_ptr<core::core_t>& core) {
    if (!core) return false;
    std::erase_if(owners, [](const std::weak_ptr<core::core_t>& w) { return w.expired(); });
    auto found = std::find_if(owners.begin(), owners.end(), [&](const std::weak_ptr<core::core_t>& w) {
        return w.lock() == core;
    });
    if (found == owners.end()) return false;
    // Moves the found owner to the end and keeps the order of the others: A, B, C with A found
    // becomes B, C, A. The end is the top, where position() starts looking.
    std::rotate(found, std::next(found), owners.end());
    return true;
}

// The caller must keep the returned pointer for as long as the request should stand, and can
// change the kind through it, since update() reads the value afresh.
std::shared_ptr<std::int32_t> cursor_owner_stack_t::request() {
    if (!block) {
        block = std::make_unique<request_block_t>(request_block_t {{}, no_position, no_position});
    } else {
        auto it = block->requests.find(0);
        if (it != block->requests.end())
            std::erase_if(it->second, [](const std::weak_ptr<std::int32_t>& w) { return w.expired(); });
    }
    auto kind = std::make_shared<std::int32_t>(CSRTYPE::requested);
    block->requests[0].push_back(kind);
    requested = true;
    return kind;
}

void cursor_owner_stack_t::prune() {
    if (!block) {
        block = std::make_unique<request_block_t>(request_block_t {{}, no_position, no_position});
        remember_position();
    } else {
        // Dropping expired entries from the end is enough to learn whether a list still holds a
        // live request: it becomes empty exactly when none is left.
        for (auto it = block->requests.begin(); it != block->requests.end();) {
            auto& list = it->second;
            while (!list.empty() && list.back().expired()) list.pop_back();
            it = list.empty() ? block->requests.erase(it) : std::next(it);
        }
        if (block->requests.empty()) remember_position();
    }
    requested = false;
}

void cursor_owner_stack_t::update(const inputter::state_t& state) {
    if (!state.top) return;
    if (!state.advancing) {
        // The remembered position follows the cursor while the state is not advancing, so movement
        // made in that time is not counted later.
        if (block && !std::isnan(block->x)) remember_position();
        if (mode != CSRTYPE::in_use) {
            mode = CSRTYPE::in_use;
            send(mode);
        }
        requested = false;
        return;
    }
    if (!block) {
        mode = CSRTYPE::in_use;
        send(mode);
        requested = true;
        return;
    }
    const cursor_position_t now = position();
    // The latest live request in the first list that has one decides the mode and ends the update.
    // Lists with only expired entries are emptied on the way.
    for (auto& [key, list] : block->requests) {
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            const std::shared_ptr<std::int32_t> live = it->lock();
            if (!live) continue;
            if (!std::isnan(block->x)) {
                block->x = now.x;
                block->y = now.y;
            }
            if (*live == CSRTYPE::untouched) {
                // The recreate mode is sent only on entering the untouched mode, not on each
                // update that stays in it.
                if (mode != CSRTYPE::untouched) send(CSRTYPE::recreate);
                mode = CSRTYPE::untouched;
                send(mode);
                requested = false;
            } else {
                mode = *live;
                send(mode);
                requested = true;
            }
            return;
        }
        list.clear();
    }
    block->requests.clear();
    // No requests are left at this point, so prune() goes straight to remembering the current
    // position.
    if (!requested) prune();

    if (std::isnan(block->x)) {
        block.reset();
        mode = CSRTYPE::in_use;
        send(mode);
        requested = true;
        return;
    }
    const float dx = now.x - block->x, dy = now.y - block->y;
    // Squares are compared to spare a root: an offset of 3 and 3 gives 18 and counts as moved,
    // while 3 and 2 gives 13 and does not. NaN coordinates fail the test.
    if (now.inside && dx * dx + dy * dy >= moved_distance_squared) {
        // With the position forgotten and requested set, the next update that finds no live
        // request drops the block, unless prune() has run in between.
        block->x = block->y = no_position;
        mode = CSRTYPE::in_use;
        send(mode);
        requested = true;
        return;
    }
    if (mode != CSRTYPE::untouched) send(CSRTYPE::recreate);
    mode = CSRTYPE::untouched;
    send(mode);
    requested = false;
}

void cursor_owner_stack_t::warp(float x, float y) {
    // floor keeps negative coordinates in the right pixel: -0.5 becomes -1, where a plain cast
    // would give 0.
    const auto ix = static_cast<std::int32_t>(std::floor(x));
    const auto iy = static_cast<std::int32_t>(std::floor(y));
    if (CursorAutoMove.enabled) {
        // With automatic movement enabled only the target is set here; the cursor itself is not
        // moved and no owner is marked stale.
        CursorAutoMove.target_x = ix;
        CursorAutoMove.target_y = iy;
        return;
    }
    SetCursorClientPosition(ix, iy);
    CursorAutoMove.target_x = CursorAutoMove.target_y = -1;
    CursorAutoMove.start_x = CursorAutoMove.start_y = -1.0;
    for (const auto& owner : owners) {
        const std::shared_ptr<core::core_t> core = owner.lock();
        if (!core) continue;
        if (input_inf_t::cursor_t* cursor = core->input_cursor()) {
            // A stale stamp that differs from the read stamp makes position() refresh this cursor
            // before using its coordinates, which date from before the jump.
            ptr_container::bump_nonzero(cursor->stale_stamp);
        }
    }
}

}  // namespace orvik::input_info
