// The battle logic's types as the battle system names them before their
// units define them: the battle units and their kinds, the outputs of the
// move and active computations and the queue the flow states share.
#pragma once

#include <functional>
#include <map>

namespace orvik::Logic {

class unit_t;
class player_t;
class human_t;
class valet_t;
class enemy_t;
class data_enemy_t;
class move_output_t;
class active_output_t;
class flow_shared_t;

// Height profile of a push or a leap: distance along it (world units) ->
// height, by decreasing distance (grid_walks.h reads points from it).
using height_profile_t = std::map<float, float, std::greater<float>>;

}  // namespace orvik::Logic
