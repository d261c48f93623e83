// The effects view's sequence: effect ids spawned one at a time, each in a
// turn of its own, so that what every id builds can be watched and counted.
//
// The entry's "sequence": {"every": 1.5, "ids": [292, {"id": 685,
// "param_a_bits": 1234, "seconds": 2}, ...]}, with the entry's optional
// "camera": {"eye": [0, 6, -14], "target": [0, 1, 0]} (within 1000). An id
// is a whole number, or an object with "id" and request values ("position",
// "target", "orientation": three numbers; "scale", "param_a", "param_b",
// "start_time": numbers; "variant" and "param_a_bits", A given as its raw
// 32 bits: whole numbers) and its own "seconds" (0.05 to 60; "every" is
// the default, 0.05 to 60, default 1.5). In place of an id, {"pulse": C,
// "recolour": D, "smoke": true} builds the battle's cell pulse of colour
// code C with the request's position and scale, its smoke ring on, and
// turns it to code D halfway through its turn (logged as "pulse C to D
// CPulse, ..." and not counted among the ids). Up to 1024 ids (every id of
// the table fits).
//
// With "over_field": true the entry is watched through a field entry listed
// before it: the field's 3D layer draws the effect layers and the effect
// meshes in its passes, with the field's camera; the sequence then sets no
// camera and draws nothing itself, and a frame's draws are all the frame's.
// "camera" then only places the ids (at its target).
//
// Each turn spawns its id through the engine core's entry (as the battle
// spawns it, a little in front of the camera's target, at scale 1 unless
// given), holds what comes back as a holder would until the turn ends (a
// registered one with its keep flag set, so the table never deletes it),
// runs the table's update and draws every layer as the 3D frame draws
// them; at the turn's end it logs "id N NAME, at most S sprites and M
// models in D draws (frame F)" for its fullest frame F (the one holding the
// most sprites and models; NAME is the name of the id's row when it has
// one, else the class of the first effect the id made, "sprites" when it
// made only sprites) and calls ClearEffects. After
// the last turn: "N ids in turn, K stand-ins, P placeholders" (K counts the
// ids the table left without their recipe, P those that have none), then "table
// empty" when the table and every kind count are empty.
#pragma once

#include <memory>

#include <nlohmann/json.hpp>

#include "graphics/development_view.h"

namespace effects {

// The sequence item of an entry holding "sequence"; null after logging why
// the entry is not one.
std::unique_ptr<graphics::view_item_t> MakeEffectSequence(const nlohmann::json& entry,
                                                          const graphics::view_log_t& log);

// Clears the effect table and logs "table empty" when every entry and kind
// count went with it, else how many entries stayed.
void ClearEffectsAndReport(const graphics::view_log_t& log);

}  // namespace effects
