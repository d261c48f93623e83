#include "adv/touch_areas.h"

#include <algorithm>

#include "adv/scenario_joins.h"
#include "adv/scene_objects.h"
#include "app/neighbour_services.h"
#include "olib/shell_services.h"
#include "script/script_call.h"
#include "script/script_host.h"

namespace adv {

std::vector<touch_record_t>& TouchRecords() {
    static std::vector<touch_record_t> records;
    return records;
}

namespace {

// Held input of any kind: a repeat timer fires on a key, button or stick.
bool input_active() {
    const CDIApplication& in = DIApplication;
    for (double t : in.key_timers)
        if (t < 0.0) return true;
    for (double t : in.mouse_timers)
        if (t < 0.0) return true;
    for (double t : in.pad_timers)
        if (t < 0.0) return true;
    for (double t : in.stick_timers)
        if (t < 0.0) return true;
    return false;
}

void call_script_function(const std::string& name) {
    CallScriptFunction(GetScriptHost(), name, nullptr, 0, nullptr);
}

}  // namespace

void UpdateTouchAreas(double dt) {
    auto& records = TouchRecords();
    if (records.empty() || shell::PopupMenuService->any_registered() ||
        shell::PopupMenuService->top_level_widget_open() || SystemMenuOpen() || BacklogView().shown)
        return;
    const bool active = input_active();
    const bool clicked = (DIApplication.mouse.buttons[0] & 0x80) != 0 &&
                         (DIApplication.previous_mouse.buttons[0] & 0x80) == 0;
    std::int32_t cx = 0, cy = 0;
    const bool in_scene = GetCursorClientPosition(cx, cy) && cx >= GameViewportRect.left &&
                          cx < GameViewportRect.right && cy >= GameViewportRect.top && cy < GameViewportRect.bottom;
    for (std::size_t i = 0; i < records.size();) {
        CLayer* layer = FindLayer(records[i].layer);
        if (!layer) {
            records.erase(records.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        // The functions are called after the record is stepped: a call may
        // change the records.
        std::vector<std::string> calls;
        touch_record_t& record = records[i];
        const bool opaque = (layer->colour >> 24) == 0xFF;
        if (opaque && clicked && in_scene) {
            for (const auto& area : record.areas) {
                const auto left = static_cast<std::int32_t>(layer->position[0] + area.x);
                const auto top = static_cast<std::int32_t>(layer->position[1] + area.y);
                const auto half_w = static_cast<std::int32_t>(area.width * layer->scale[0] / 2);
                const auto half_h = static_cast<std::int32_t>(area.height * layer->scale[1] / 2);
                if (cx >= left - half_w && cx < left + half_w && cy >= top - half_h && cy < top + half_h)
                    calls.push_back(area.function);
            }
        }
        for (auto& idle : record.idle_calls) {
            if (opaque && !active && !clicked) idle.remaining = std::max(0.0, idle.remaining - dt);
            else idle.remaining = idle.period;
            if (idle.remaining <= 0.0) {
                idle.remaining = idle.period;
                calls.push_back(idle.function);
            }
        }
        const std::size_t count = records.size();
        for (const auto& name : calls) call_script_function(name);
        if (records.size() < count) continue;  // a call took records away: look at this place again
        ++i;
    }
}

}  // namespace adv
