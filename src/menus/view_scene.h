// What the development view's widget entries share: a scene of their own
// whose draw container holds the entry's widgets, shown as one view item,
// and the check of an entry's design-pixel coordinates.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "graphics/development_view.h"
#include "olib/scene_core.h"
#include "olib/update_v2.h"

namespace menus {

// A whole number of design pixels within reason (±100000): the view's file
// is data.
std::optional<std::int32_t> Coordinate(const nlohmann::json& entry, const char* key);

// A plain scene core, made active, for an entry's widgets.
std::shared_ptr<orvik::core::core_t> MakeViewScene();

// The widgets of one entry in their scene's draw container, drawn by the
// view's passes (the menu toolkit draws the menus themselves in the frame
// tick). A stepped scene gives its input nodes the input of the top
// process; an entry whose widgets take their input from the toolkit alone
// is not stepped, so that it takes none of the presses the view's stepped
// scenes share.
class view_scene_item_t final : public graphics::view_item_t {
public:
    view_scene_item_t(std::shared_ptr<orvik::core::core_t> core, std::vector<std::shared_ptr<orvik::draw::node_t>> widgets,
                      bool stepped);
    void update(double seconds) override;
    void draw() override;

private:
    std::shared_ptr<orvik::core::core_t> core_;  // first made, last gone
    std::vector<std::shared_ptr<orvik::draw::node_t>> widgets_;
    bool stepped_;
};

}  // namespace menus
