// The battle logic's types as the battle system names them before their
// units define them: the battle units and their kinds, the outputs of the
// move and active computations and the queue the flow states share.
#pragma once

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

}  // namespace orvik::Logic
