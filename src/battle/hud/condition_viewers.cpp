/*
 * Shows a unit's conditions as a balloon that rotates through icons, an anger mark that alternates
 * images, and effects played at heights on its figure. update_conditions_viewer sorts the
 * condition ids into these three groups, and conditions_viewer_t::update creates, refreshes or
 * drops one viewer for each. The two marks share a countdown that calls their refresh while the
 * battle runs. The effect viewer turns screen positions back into world points, starts each effect
 * once its height has a point, and posts new points to the effects as the unit or camera moves.
 */
#include "battle/hud/condition_viewers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "battle/system/effect_playback.h"
#include "olib/puppet.h"
#include "olib/pre_shared.h"
#include "olib/rounding.h"
#include "platform/math.h"
#include "ui/widget/image_box.h"

namespace orvik::UI {

namespace Conditions {

namespace math = platform::math;

namespace {
// The balloon stands right of the unit at the top of its figure, the
// anger mark right of it at three quarters of its height.
constexpr float balloon_head_offset = -2.0f;
constexpr float anger_head_offset = -1.5f;
constexpr float anger_height_factor = 0.75f;
constexpr float effect_height_factor = 0.5f;
constexpr float mark_group_scale = 5.0f;
// Counted from record.presentation: with a 4-byte EFFECT_ID the float is read 12 bytes into it.
constexpr std::size_t effect_height_offset = 16 - sizeof(Info::Motion::EFFECT_ID);
constexpr float design_width = 1280.0f;
constexpr float design_height = 720.0f;

std::shared_ptr<widget::image_box_t> image_of(const Info::imageinf_t& record) {
    return pre_shared::make_shared<widget::image_box_t>(record, widget::vector2_t{0.0f, 0.0f}, 1.0f, false, 1.0);
}

bool finite(const math::vector3_t& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The ground height under the cell's centre; 0 without a field.
float ground_height(std::int32_t x, std::int32_t y) {
    // A cell's centre lies half a unit in from its corner, so cell (3, 4) is probed at (3.5, 4.5).
    if (const auto& terrain = Info::current_terrain())
        return terrain->intersect_ray(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f, 0.0f).y;
    return 0.0f;
}
}  // namespace

float effect_height_fraction(const Info::effectinf_t& record) {
    float fraction = 0.0f;
    // Copied bytewise because the float lies inside a raw byte block, where a cast pointer could
    // break alignment and aliasing rules.
    std::memcpy(&fraction, record.presentation + effect_height_offset, sizeof fraction);
    return fraction;
}

// Turns a height fraction into whole percent, so that effects at nearly the same height share one
// level: 0.5 and 0.504 both give 50. Exact halves go to the even number, so 0.125 gives 12.
std::int32_t height_key(float fraction) {
    const double key = Battle::round_half_even_double(static_cast<double>(fraction) * 100.0);
    // A fraction beyond any figure (or not a number) stands at the head.
    if (!(key >= -1000.0 && key <= 1000.0)) return 100;
    return static_cast<std::int32_t>(key);
}

// --- the marks beside the unit ------------------------------------------------

void timed_mark_viewer_t::set_up_mark(float head_offset) {
    anchor.offset_x = head_offset;
    anchor.invalidate();
    group_scale = mark_group_scale;
    follow_puppet = 1;
}

void timed_mark_viewer_t::advance(const inputter::state_t& state) {
    if (state.running) {
        // The countdown runs only while the battle does, so a pause freezes the shown image.
        // refresh is called every running frame and itself decides whether the time is up.
        timer -= state.elapsed;
        refresh();
        update_position();
    }
    update_visibility();
}

balloon_conditions_viewer_t::balloon_conditions_viewer_t(const std::shared_ptr<balloon_conditions_viewer_t>& self,
                                                         const std::shared_ptr<Battle::Unit::unit_world_i>& unit)
    : UpdateV2::node_t(self), timed_mark_viewer_t(self, unit, 1.0f, balloon_head_offset) {
    // Made once and added again at each icon change. The group stays empty until update supplies
    // entries and calls refresh.
    background = pre_shared::make_shared<widget::image_box_t>(balloon_image, widget::vector2_t{0.0f, 0.0f}, 1.0f,
                                                              false, 1.0);
}

// Moves on to the next icon once the timer has run out. Entries must be sorted by condition id, as
// update leaves them.
void balloon_conditions_viewer_t::refresh() {
    if (timer > 0.0) return;
    // With fewer than two entries there is nothing to rotate. Subtracting elapsed time from
    // infinity leaves infinity, so the icon stays until update shortens the timer.
    timer = entries.size() < 2 ? std::numeric_limits<double>::infinity() : interval;
    if (entries.empty()) return;
    // The position is remembered as a condition id, not an index, so it survives changes to the
    // list. With entries 3, 7, 9 and current 7 the next is 9, then 3 again; if 7 has been removed,
    // 9 still follows.
    auto next = std::find_if(entries.begin(), entries.end(),
                             [this](const balloon_entry_t& entry) { return entry.first > current; });
    if (next == entries.end()) next = entries.begin();
    current = next->first;
    // Clearing removes the background as well, so it is added again, ahead of the icon.
    group->children().clear();
    group->add_child(background);
    icon = image_of(*next->second);
    group->add_child(icon);
}

anger_conditions_viewer_t::anger_conditions_viewer_t(const std::shared_ptr<anger_conditions_viewer_t>& self,
                                                     const std::shared_ptr<Battle::Unit::unit_world_i>& unit)
    : UpdateV2::node_t(self), timed_mark_viewer_t(self, unit, anger_height_factor, anger_head_offset) {
    // Images missing from the table are skipped. With one left the mark shows it constantly, and
    // with none refresh returns at once and the group stays empty.
    for (const std::int32_t id : {anger_first_image, anger_second_image})
        if (const Info::imageinf_t* record = Info::find_image_view(id)) frames.push_back(record);
    refresh();
}

void anger_conditions_viewer_t::refresh() {
    if (timer > 0.0 || frames.empty()) return;
    // Steps through the frames and wraps to 0; with two frames the index alternates between 0 and
    // 1.
    index = index + 1 < frames.size() ? index + 1 : 0;
    timer = interval;
    group->children().clear();
    frame_image = image_of(*frames[index]);
    group->add_child(frame_image);
}

// --- the effects -------------------------------------------------------------

effect_conditions_viewer_t::effect_conditions_viewer_t(const std::shared_ptr<effect_conditions_viewer_t>& self,
                                                       const std::shared_ptr<Battle::Unit::unit_world_i>& unit)
    : UpdateV2::node_t(self), unit_with_any_viewer_t(self, unit, effect_height_factor) {}

// Replaces the set of effects while keeping the entries that remain, so an effect already playing
// is not started again. The list may arrive unsorted and with duplicates.
void effect_conditions_viewer_t::set_effects(std::vector<const Info::effectinf_t*> list) {
    if (view_unit.expired()) {
        effects.clear();
        return;
    }
    // The order is by address and carries no meaning; unique and the binary search below need it.
    // std::less gives pointers a total order, which the plain operator does not promise.
    std::sort(list.begin(), list.end(), std::less<>());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    if (!list.empty() && list.front() == nullptr) list.erase(list.begin());
    // Removing an entry also releases its holder, this viewer's share in the playing effect.
    std::erase_if(effects, [&](const auto& entry) { return !std::binary_search(list.begin(), list.end(), entry.first, std::less<>()); });
    levels.clear();
    for (const Info::effectinf_t* record : list) {
        const std::int32_t key = height_key(effect_height_fraction(*record));
        effects[record].key = key;
        levels.try_emplace(key);
    }
    // The levels were just rebuilt, so they are placed without the unchanged test. This must
    // precede start_missing, which skips levels that have no world point yet.
    place_levels(true);
    start_missing();
}

void effect_conditions_viewer_t::start_missing() {
    for (auto& [record, entry] : effects) {
        if (entry.holder) continue;
        const auto level = levels.find(entry.key);
        // An effect whose level has no point yet is passed over and tried again on the next
        // running frame.
        if (level == levels.end() || !level->second.placed) continue;
        const math::vector3_t& at = level->second.world;
        const Battle::effect_cell_t cell = Battle::cell_of_point(at);
        const float ground = ground_height(cell.x, cell.y);
        const Battle::effect_cell_t placed{
            cell.x, cell.y, static_cast<std::int32_t>(Battle::round_half_even_double((at.y - ground) / field_level_height))};
        // The holder is set whatever the play call answers, so each entry is started once and not
        // retried every frame.
        entry.holder = std::make_shared<Battle::Effect::resident_t>();
        Battle::effect_play_options_t options;
        options.resident = entry.holder;
        (void)Battle::play_effect_at_cell(record->id, placed, 0.0, options);
    }
}

// Finds the world point of each height level. All levels share the one anchor, which is set to
// each level's factor in turn and is left at the last one visited.
void effect_conditions_viewer_t::place_levels(bool force) {
    const graphic::view_context_t& record = graphic::view_context();
    for (auto& [key, placement] : levels) {
        const float factor = static_cast<float>(key) * 0.01f;
        if (height_factor != factor || anchor.multiplier_y != factor) {
            height_factor = factor;
            anchor.multiplier_y = factor;
            anchor.invalidate();
        }
        const math::vector3_t& head = anchor.position();
        const float depth = anchor.design_point.z;
        // The same screen position means another world point once the view changes, so the view's
        // generation is compared along with the position and depth.
        if (!force && placement.stamp == record.generation && placement.screen_x == head.x &&
            placement.screen_y == head.y && placement.depth == depth)
            continue;
        placement.screen_x = head.x;
        placement.screen_y = head.y;
        placement.depth = depth;
        // Stored before the checks below, so a position that fails them is not tried again until
        // something changes. Meanwhile the level keeps its earlier world point, if it had one.
        placement.stamp = record.generation;
        // Depths outside the view's 0..1 range cannot be turned back into a point; the negated
        // form rejects NaN as well.
        if (!(depth >= 0.0f && depth <= 1.0f)) continue;
        const math::viewport_t& viewport = record.screen.viewport;
        // Scales from the 1280 by 720 design space to the real viewport: x 640 in a viewport 1920
        // wide starting at 0 becomes 960.
        const math::vector3_t window{
            static_cast<float>(viewport.x) + head.x / design_width * static_cast<float>(viewport.width),
            static_cast<float>(viewport.y) + head.y / design_height * static_cast<float>(viewport.height), depth};
        math::vector3_t world;
        if (!math::unproject(window, viewport, &record.screen.projection, &record.screen.view, nullptr, world) ||
            !finite(world))
            continue;
        placement.world = world;
        placement.placed = true;
        ptr_container::bump(placed_count);
    }
}

void effect_conditions_viewer_t::advance(const inputter::state_t& state) {
    if (state.running) update_position();
    update_visibility();
    if (!state.running || view_unit.expired()) return;
    place_levels(false);
    start_missing();
    // The count moves whenever a level gets a point, here or in set_effects, so comparing the two
    // counts tells whether there is anything to send. One moved level sends points to all started
    // effects.
    if (placed_count == sent_count) return;
    sent_count = placed_count;
    for (auto& [effect_record, entry] : effects) {
        const auto level = levels.find(entry.key);
        if (!entry.holder || level == levels.end() || !level->second.placed) continue;
        const math::vector3_t& at = level->second.world;
        entry.holder->post(std::make_unique<Battle::Effect::resident_t::world_t>(at.x, at.y, at.z));
    }
}

}  // namespace Conditions

// --- the holder --------------------------------------------------------------

void conditions_viewer_t::update(const std::shared_ptr<Battle::Unit::unit_world_i>& unit,
                                 std::vector<Conditions::balloon_entry_t> balloon_list,
                                 std::vector<const Info::effectinf_t*> effect_list, bool anger_flag) {
    if (balloon_list.empty()) {
        balloon.reset();
    } else {
        // An existing part stays with the unit it was made for, so this holder must be updated
        // with the same unit throughout.
        if (!balloon) balloon = make_balloon_conditions_viewer(unit);
        std::sort(balloon_list.begin(), balloon_list.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        const bool still_shown = std::any_of(balloon_list.begin(), balloon_list.end(),
                                             [&](const auto& entry) { return entry.first == balloon->current; });
        balloon->entries = std::move(balloon_list);
        // If the shown condition remains, its icon keeps its remaining time; the minimum cuts an
        // infinite timer from a single entry down to one interval so that rotation begins. If it
        // is gone, 0 makes the refresh below switch at once.
        balloon->timer = still_shown ? std::min(balloon->timer, balloon->interval) : 0.0;
        balloon->refresh();
    }
    if (effect_list.empty()) {
        effect.reset();
    } else {
        if (!effect) effect = make_effect_conditions_viewer(unit);
        effect->set_effects(std::move(effect_list));
    }
    if (!anger_flag)
        anger.reset();
    else if (!anger)
        anger = make_anger_conditions_viewer(unit);
}

// Returns the holder to keep for the next call, or null when there is nothing to show. Passing the
// previous holder back in preserves its timers and playing effects.
std::shared_ptr<conditions_viewer_t> update_conditions_viewer(const std::shared_ptr<Battle::Unit::unit_world_i>& unit,
                                                              const std::vector<Info::CONDITION_ID>& conditions,
                                                              std::shared_ptr<conditions_viewer_t> current) {
    if (!unit) return nullptr;
    std::vector<Conditions::balloon_entry_t> balloon_list;
    std::vector<const Info::effectinf_t*> effect_list;
    bool anger_flag = false;
    for (const Info::CONDITION_ID id : conditions) {
        // Anger has its own mark, so its condition record is not looked up.
        if (id == Conditions::anger_condition) {
            anger_flag = true;
            continue;
        }
        const Info::conditioninf_t* record = Info::find_conditioninf(id);
        if (!record) continue;
        // An effect takes precedence over an icon: a condition with both appears only as an
        // effect, and one with neither is not shown.
        if (const Info::effectinf_t* effect = Info::find_effectinf(record->effect)) {
            effect_list.push_back(effect);
        } else if (const Info::imageinf_t* image = Info::find_image_view(record->image)) {
            balloon_list.emplace_back(id, image);
        }
    }
    // One entry per icon: the image table keeps no order of its own, so
    // the icons go by their image id.
    std::stable_sort(balloon_list.begin(), balloon_list.end(),
                     [](const auto& a, const auto& b) { return a.second->id < b.second->id; });
    // unique keeps the first of equal neighbours, and the stable sort keeps the conditions' order
    // among them. If conditions 4 and 8 share an image and 4 comes first, the entry carries id 4.
    balloon_list.erase(std::unique(balloon_list.begin(), balloon_list.end(),
                                   [](const auto& a, const auto& b) { return a.second->id == b.second->id; }),
                       balloon_list.end());
    // Returning null here releases this function's reference to the old holder; the viewers end
    // with it once the caller drops its own.
    if (balloon_list.empty() && effect_list.empty() && !anger_flag) return nullptr;
    if (!current) current = std::make_shared<conditions_viewer_t>();
    current->update(unit, std::move(balloon_list), std::move(effect_list), anger_flag);
    return current;
}

std::shared_ptr<Conditions::balloon_conditions_viewer_t> make_balloon_conditions_viewer(
    const std::shared_ptr<Battle::Unit::unit_world_i>& unit) {
    return pre_shared::make_shared<Conditions::balloon_conditions_viewer_t>(unit);
}

std::shared_ptr<Conditions::effect_conditions_viewer_t> make_effect_conditions_viewer(
    const std::shared_ptr<Battle::Unit::unit_world_i>& unit) {
    return pre_shared::make_shared<Conditions::effect_conditions_viewer_t>(unit);
}

std::shared_ptr<Conditions::anger_conditions_viewer_t> make_anger_conditions_viewer(
    const std::shared_ptr<Battle::Unit::unit_world_i>& unit) {
    return pre_shared::make_shared<Conditions::anger_conditions_viewer_t>(unit);
}

}  // namespace orvik::UI
