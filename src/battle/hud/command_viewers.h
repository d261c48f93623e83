// The HUD viewers the player's command phase holds while a unit's commands
// are chosen: the line-box overlay, the acting unit's status viewer and
// the hit-point gauge of every unit on the field. Each answer is a handle
// that keeps its viewer shown while held. No implementation is installed
// yet: the start-up lists the service among those not installed, and the
// null one makes nothing and says once in the log that the viewer is not
// built yet.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "olib/service.h"

namespace orvik::Battle::View {
class unit_t;
}  // namespace orvik::Battle::View

namespace orvik::UI {

class command_viewers_i {
public:
    virtual ~command_viewers_i() = default;
    // The overlay of line boxes, shown in the mode while the handle lives.
    virtual std::shared_ptr<const void> line_box_overlay(std::int32_t mode) = 0;
    // The status viewer of the unit whose commands are chosen.
    virtual std::shared_ptr<const void> unit_status_viewer(const std::shared_ptr<Battle::View::unit_t>& unit) = 0;
    // The hit-point gauge over a unit.
    virtual std::shared_ptr<const void> life_gauge_viewer(const std::shared_ptr<Battle::View::unit_t>& unit) = 0;
};

class null_command_viewers_t final : public command_viewers_i {
public:
    std::shared_ptr<const void> line_box_overlay(std::int32_t mode) override;
    std::shared_ptr<const void> unit_status_viewer(const std::shared_ptr<Battle::View::unit_t>& unit) override;
    std::shared_ptr<const void> life_gauge_viewer(const std::shared_ptr<Battle::View::unit_t>& unit) override;
};

extern service::slot_t<command_viewers_i> CommandViewers;

}  // namespace orvik::UI
