// The half unit: a translucent copy of a battle unit standing where the
// player is about to send it, while the real unit stays where it is. The
// target choice keeps the handle while a candidate is shown, moves it as the
// candidate changes and drops it to take the copy away. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "data/grid_cell.h"
#include "data/terrain.h"

namespace orvik::Battle::View {
class unit_t;
}

namespace orvik::UI {

// The copy's opacity factor.
inline constexpr double half_unit_opacity = 2.0 / 3.0;

class half_unit_i {
public:
    virtual ~half_unit_i() = default;
    // Takes the copy off the field at once; its id and requests go with it.
    virtual void destroy() = 0;
    // Stands the copy on the cell facing the direction; its height stays
    // the one it was made at. Nothing once the copy is gone.
    virtual void move_to(Info::Terrain::grid_cell_t cell, std::int32_t facing) = 0;
};

// A copy of the view unit, under a battle-only id of its own, at the real
// unit's place, moved to the cell and facing. It is drawn by the sprite
// pass inside the field's capture, at 2/3 opacity, playing "STOP". Never
// null; when no copy could be made (no view unit) it shows nothing and
// moving it does nothing. Dropping the last handle destroys it.
std::shared_ptr<half_unit_i> show_half_unit(const std::shared_ptr<Battle::View::unit_t>& unit,
                                            Info::Terrain::grid_cell_t cell, std::int32_t facing);

}  // namespace orvik::UI
