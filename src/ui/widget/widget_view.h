// The widgets in the development view (`halvorine --view NAME`): entries of
// kind "solid box" and "balloon box", each drawn every frame by the view as
// a parent that prepares and draws its widget itself.
//
//   {"kind": "solid box", "rect": [l, t, r, b], "color": "AARRGGBB", "alpha": 1}
//   {"kind": "balloon box", "rect": [l, t, r, b], "alpha": 1}
// and of kind "polyline", world points drawn over the field of the entry
// before it (closing 0 open, 1 closed, 2 closed around point 0 and filled):
//   {"kind": "polyline", "points": [[x, y, z], ...], "closing": 1, "color": "AARRGGBB",
//    "fill": "AARRGGBB", "alpha": 1, "width": 1, "value": 0}
#pragma once

namespace ui {

// Makes the kinds known to the view; part of the program's start-up.
void RegisterWidgetViewKinds();

}  // namespace ui
