// What the movement range search asks of the battle's units and of their
// registry, and nothing more. The battle units themselves live above the
// battle data (the battle system); each of its units answers the questions
// of walk_unit_i, and the battle system installs its registry in
// WalkUnitsService when it starts. Until then the null registry holds no
// units and says so in the log once per question.
//
// Main thread only. The search asks the registry at the moment it needs an
// answer, so the answers follow the battle as it changes.
#pragma once

#include <cstdint>
#include <vector>

#include "data/grid_cell.h"
#include "data/skill_records.h"
#include "data/unit_model_types.h"
#include "olib/service.h"

namespace orvik::Info::Range {

// One battle unit, as the movement rules see it.
class walk_unit_i {
public:
    virtual ~walk_unit_i() = default;

    // The cell the unit stands on.
    virtual Terrain::grid_cell_t cell() const = 0;
    // The unit's side: 0 for player-side units, 1 for the others.
    virtual std::int32_t side() const = 0;
    // The enemy flags byte (bit 0 regular enemy, bit 1 boss-class, bit 3
    // extra enemy); 0 for player-side units. A unit with any of them set
    // is held up only by player units.
    virtual std::uint8_t hostility_flags() const = 0;
    // True when the unit is down (down state not 0).
    virtual bool is_down() const = 0;
    // True when the unit occupies the cell.
    virtual bool is_at(const Terrain::grid_cell_t& cell) const = 0;
    // The unit's own cell-sharing rule: whether it may stand on one cell
    // with the other unit. Player units never share.
    virtual bool shares_cell_with(const walk_unit_i& other) const = 0;
    // The unit's walk profile, built once and kept by the unit: the rules
    // keep a pointer to it while they live.
    virtual const Data::walk_profile& walk_profile() = 0;
    // True when the unit holds a passive of the efficacy.
    virtual bool has_efficacy(Passive::EFFICACY_ID efficacy) = 0;
};

// The battle's registry of units.
class walk_units_service_t {
public:
    virtual ~walk_units_service_t() = default;

    // Every battle unit, in registry order.
    virtual std::vector<walk_unit_i*> all_units() = 0;
    // The live units that hold a passive of the efficacy.
    virtual std::vector<walk_unit_i*> units_with_efficacy(Passive::EFFICACY_ID efficacy) = 0;
    // Whether any unit, any player-side unit or any enemy unit stands on
    // the cell.
    virtual bool any_unit_at(const Terrain::grid_cell_t& cell) = 0;
    virtual bool player_unit_at(const Terrain::grid_cell_t& cell) = 0;
    virtual bool enemy_unit_at(const Terrain::grid_cell_t& cell) = 0;
};

// No battle: no units anywhere.
class null_walk_units_service_t : public walk_units_service_t {
public:
    std::vector<walk_unit_i*> all_units() override { return said("all_units"), std::vector<walk_unit_i*>{}; }
    std::vector<walk_unit_i*> units_with_efficacy(Passive::EFFICACY_ID) override {
        return said("units_with_efficacy"), std::vector<walk_unit_i*>{};
    }
    bool any_unit_at(const Terrain::grid_cell_t&) override { return said("any_unit_at"), false; }
    bool player_unit_at(const Terrain::grid_cell_t&) override { return said("player_unit_at"), false; }
    bool enemy_unit_at(const Terrain::grid_cell_t&) override { return said("enemy_unit_at"), false; }

private:
    static void said(const char* call) { orvik::service::report_null("walk units", call); }
};

extern orvik::service::slot_t<walk_units_service_t> WalkUnitsService;

}  // namespace orvik::Info::Range
