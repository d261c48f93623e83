#include "battle/hud/command_viewers.h"

#include "battle/logic/later_units.h"

namespace orvik::UI {

std::shared_ptr<const void> null_command_viewers_t::line_box_overlay(std::int32_t) {
    Battle::report_later_unit("line-box overlay of the battle HUD");
    return nullptr;
}

std::shared_ptr<const void> null_command_viewers_t::unit_status_viewer(const std::shared_ptr<Battle::View::unit_t>&) {
    Battle::report_later_unit("unit status viewer of the battle HUD");
    return nullptr;
}

std::shared_ptr<const void> null_command_viewers_t::life_gauge_viewer(const std::shared_ptr<Battle::View::unit_t>&) {
    Battle::report_later_unit("hit-point gauge viewer of the battle HUD");
    return nullptr;
}

namespace {
null_command_viewers_t null_command_viewers;
}
service::slot_t<command_viewers_i> CommandViewers("command viewers", null_command_viewers);

}  // namespace orvik::UI
