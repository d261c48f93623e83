// The development view's status page: `halvorine --view status` shows the
// sample party as a unit list beside the camp's status page of the unit
// under the cursor, its skills, equipment and passives walkable with the
// cursor, and logs every highlighted entry it observes.
#pragma once

namespace orvik::Camp {

// Makes the kind "status_page" known to the development view.
void RegisterStatusViewKind();

}  // namespace orvik::Camp
