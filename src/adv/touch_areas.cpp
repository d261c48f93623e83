/*
 * Turns mouse clicks and quiet time on scene layers into script calls. UpdateTouchAreas gathers
 * the frame's input once, then walks the shared list from TouchRecords, dropping a record whose
 * layer is gone and passing the others to StepTouchRecord. That step only collects the names due
 * and moves the idle countdowns; the scripts run afterwards, from the list of names it returned.
 */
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

std::vector<std::string> StepTouchRecord(touch_record_t& record, const CLayer& layer, const touch_input_t& input,
                                         double dt) {
    std::vector<std::string> calls;
    // The top byte of the colour is its alpha: at 0xFE the layer already ignores clicks, and its
    // idle countdowns are held at their full period.
    const bool opaque = (layer.colour >> 24) == 0xFF;
    if (opaque && input.clicked && input.in_scene) {
        for (const auto& area : record.areas) {
            const auto left = static_cast<std::int32_t>(layer.position[0] + area.x);
            const auto top = static_cast<std::int32_t>(layer.position[1] + area.y);
            // The area is placed by its centre, and the halves are cut to whole pixels: width 101
            // at scale 1 gives 50, so x runs from left - 50 to left + 49.
            const auto half_w = static_cast<std::int32_t>(area.width * layer.scale[0] / 2);
            const auto half_h = static_cast<std::int32_t>(area.height * layer.scale[1] / 2);
            if (input.x >= left - half_w && input.x < left + half_w && input.y >= top - half_h &&
                input.y < top + half_h)
                calls.push_back(area.function);
        }
    }
    for (auto& idle : record.idle_calls) {
        // Any input starts the quiet period again.
        if (opaque && !input.active && !input.clicked) idle.remaining = std::max(0.0, idle.remaining - dt);
        else idle.remaining = idle.period;
        // The countdown stops at zero before it is rearmed, so one long frame gives a single call,
        // not several.
        if (idle.remaining <= 0.0) {
            idle.remaining = idle.period;
            calls.push_back(idle.function);
        }
    }
    return calls;
}

void UpdateTouchAreas(double dt) {
    auto& records = TouchRecords();
    // While a menu or the backlog is up the idle countdowns stand still; they go on from where
    // they were.
    if (records.empty() || shell::PopupMenuService->any_registered() ||
        shell::PopupMenuService->top_level_widget_open() || SystemMenuOpen() || IsBacklogShown())
        return;
    touch_input_t input;
    input.active = input_active();
    input.clicked = MouseButtonPressed(DIApplication, 0);
    input.in_scene = GetCursorClientPosition(input.x, input.y) && input.x >= GameViewportRect.left &&
                     input.x < GameViewportRect.right && input.y >= GameViewportRect.top &&
                     input.y < GameViewportRect.bottom;
    for (std::size_t i = 0; i < records.size();) {
        // Looked up anew for each record, since a script called for an earlier one may have
        // removed the layer.
        const CLayer* layer = FindLayer(records[i].layer);
        if (!layer) {
            records.erase(records.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        const auto calls = StepTouchRecord(records[i], *layer, input, dt);
        // A called function may change the records: the walk goes on from
        // the next place of the list as it is then.
        for (const auto& name : calls) call_script_function(name);
        ++i;
    }
}

}  // namespace adv
