// TEMP stand-in for the unit and ley-line views until their own sources
// are merged; removed then.
#include <cmath>

#include "battle/logic/unit.h"
#include "battle/presentation/view_unit.h"
#include "battle/system/later_units.h"

namespace orvik::Battle::View {

// gauges points at this object's own life and second_gauge, so a write through index 0 or 1 is a
// write to those members. The description is const here, so its conditions are copied and stay
// readable afterwards.
observable_unit_t::observable_unit_t(const unit_desc_t& d)
    : level(d.level), life(d.life), second_gauge(d.second_gauge), gauges{&life, &second_gauge},
      conditions(d.conditions), efficacy_1(d.efficacy_1 != 0) {}
observable_unit_t::observable_unit_t() : gauges{&life, &second_gauge} {}

// Both node bases get the same self pointer. The attachment waits for the body, when the bases and
// members are built.
unit_t::unit_t(const std::shared_ptr<unit_t>& self, unit_desc_t desc)
    : UpdateV2::node_t(self), observable_unit_t(desc), suicider::node_t(self), key_(desc.key), name_(desc.name),
      position_{desc.cell_x, desc.cell_y, 0}, direction_(desc.direction) {
    fade_in_ = std::make_shared<double>(0.0);
    UpdateV2::attach_to_suicider(*this);
}
unit_t::~unit_t() = default;
gameid::RACE_ID unit_t::race_record_id() const { return 0; }
// The level in position_ stays as it was.
void unit_t::reposition(std::int32_t x, std::int32_t y, std::int32_t d) {
    position_.x = x, position_.y = y, direction_ = d;
}
// Hands out the shared number itself, so a write through the pointer changes this view's progress.
std::shared_ptr<double> unit_t::fade_in_progress() { return fade_in_; }
void unit_t::write_life(Info::now_max_t value) { (void)life.write(value); }
float unit_t::model_scale_product() const { return 1.0f; }

std::shared_ptr<unit_t> make_unit(Logic::unit_t& unit) {
    // Fields not set below keep the description's defaults. The grid's y is the cell's z, and life
    // is truncated: 12.9 of 20.0 becomes {12, 20}.
    unit_desc_t d;
    d.key = unit.key();
    d.cell_x = unit.cell().x;
    d.cell_y = unit.cell().z;
    d.direction = unit.facing();
    d.life = {static_cast<std::int32_t>(unit.life()), static_cast<std::int32_t>(unit.status()[0])};
    return pre_shared::make_shared<unit_t>(std::move(d));
}
effect_target_t make_effect_target(const unit_t& view) {
    return Battle::make_effect_target(0, 1.0f, {view.grid_position().x, view.grid_position().y, 0}, 0.0, 0,
                                      view.direction());
}
std::shared_ptr<reimyaku_t> make_reimyaku(std::uint32_t, float, float, std::int32_t, std::int32_t) {
    report_later_unit("TEMP the ley-line view");
    return nullptr;
}

}  // namespace orvik::Battle::View
