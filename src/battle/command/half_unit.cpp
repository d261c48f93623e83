#include "battle/command/half_unit.h"

#include <limits>
#include <utility>
#include <vector>

#include "battle/presentation/live_puppet.h"
#include "battle/presentation/puppet_control.h"
#include "battle/presentation/puppet_parts.h"
#include "battle/presentation/view_unit.h"
#include "battle/system/system.h"
#include "olib/pre_shared.h"

namespace orvik::UI {

namespace {

// The request id of the copy's "STOP": above the view's own requests.
constexpr std::int32_t stop_request_id = static_cast<std::int32_t>(0x80000002u);

class half_unit_t final : public half_unit_i {
public:
    explicit half_unit_t(const Battle::View::unit_t& real) {
        auto id = std::make_shared<Battle::temporary_view_id>();
        Battle::View::unit_init_t desc;
        desc.key = id->id();
        desc.given_race = real.given_race();
        desc.race = real.race.get();
        desc.name = real.name();
        desc.race_record = real.race_record();
        const Battle::Unit::grid_position_t at = real.grid_position();
        desc.cell_x = at.x;
        desc.cell_y = at.y;
        desc.direction = real.direction();
        desc.efficacy_1 = real.efficacy_1.get() ? 1 : 0;
        desc.enlarged = real.enlarged();
        desc.level = real.level.get();
        // A copy standing up: a life below 1 would make it faint.
        desc.life = real.life.get();
        if (desc.life.first < 1) desc.life.first = 1;
        handles_.push_back(std::move(id));
        view_ = pre_shared::make_shared<Battle::View::unit_t>(std::move(desc));
        // The copy keeps the real unit's height, flying or not.
        view_->set_grid_position(at, real.direction());
        handles_.push_back(view_->add_opacity(half_unit_opacity));
        if (puppet::implement_t* live = puppet::live_of(view_->raw_puppet())) {
            if (live->part()) live->part()->set_pass_flag(true);
            handles_.push_back(puppet::play_animation(live, "STOP", nullptr, stop_request_id, false,
                                                      std::numeric_limits<double>::quiet_NaN()));
        }
    }
    ~half_unit_t() override { destroy(); }

    void destroy() override {
        if (view_) (void)view_->suicide();
        // The requests end, the opacity factor goes and the id is given
        // back before the copy itself is let go.
        handles_.clear();
        view_.reset();
    }

    void move_to(Info::Terrain::grid_cell_t cell, std::int32_t facing) override {
        if (!view_) return;
        Battle::Unit::grid_position_t at = view_->grid_position();
        at.x = cell.x;
        at.y = cell.z;
        view_->set_grid_position(at, facing);
        view_->place_puppet();
    }

    const std::shared_ptr<Battle::View::unit_t>& view() const noexcept { return view_; }

private:
    std::shared_ptr<Battle::View::unit_t> view_;
    std::vector<std::shared_ptr<void>> handles_;
};

// Stands in for a copy that could not be made.
class no_half_unit_t final : public half_unit_i {
public:
    void destroy() override {}
    void move_to(Info::Terrain::grid_cell_t, std::int32_t) override {}
};

}  // namespace

std::shared_ptr<half_unit_i> show_half_unit(const std::shared_ptr<Battle::View::unit_t>& unit,
                                            Info::Terrain::grid_cell_t cell, std::int32_t facing) {
    std::shared_ptr<half_unit_i> made;
    if (unit)
        made = std::make_shared<half_unit_t>(*unit);
    else
        made = std::make_shared<no_half_unit_t>();
    made->move_to(cell, facing);
    return made;
}

}  // namespace orvik::UI
