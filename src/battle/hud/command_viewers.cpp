/*
 * Provides the fallback for the command phase's viewers: each method reports its piece as reached
 * and returns an empty handle, and the CommandViewers slot is built over this fallback.
 */
#include "battle/hud/command_viewers.h"

#include "olib/unbuilt.h"

namespace orvik::UI {

namespace {
const unbuilt::piece_t line_box_piece("line-box overlay of the battle HUD", CommandViewers);
const unbuilt::piece_t unit_status_piece("unit status viewer of the battle HUD", CommandViewers);
const unbuilt::piece_t life_gauge_piece("hit-point gauge viewer of the battle HUD", CommandViewers);
}  // namespace

std::shared_ptr<const void> null_command_viewers_t::line_box_overlay(std::int32_t) {
    line_box_piece.reach();
    return nullptr;
}

std::shared_ptr<const void> null_command_viewers_t::unit_status_viewer(const std::shared_ptr<Battle::View::unit_t>&) {
    unit_status_piece.reach();
    return nullptr;
}

std::shared_ptr<const void> null_command_viewers_t::life_gauge_viewer(const std::shared_ptr<Battle::View::unit_t>&) {
    life_gauge_piece.reach();
    return nullptr;
}

namespace {
null_command_viewers_t null_command_viewers;
}
// Defined after null_command_viewers because objects in one source file are constructed in order
// of definition, and the slot takes a reference to it.
service::slot_t<command_viewers_i> CommandViewers("command viewers", null_command_viewers);

}  // namespace orvik::UI
