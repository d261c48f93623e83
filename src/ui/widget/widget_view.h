// The widgets in the development view (`halvorine --view NAME`): entries of
// kind "solid box" and "balloon box", each drawn every frame by the view as
// a parent that prepares and draws its widget itself.
//
//   {"kind": "solid box", "rect": [l, t, r, b], "color": "AARRGGBB", "alpha": 1}
//   {"kind": "balloon box", "rect": [l, t, r, b], "alpha": 1}
#pragma once

namespace ui {

// Makes both kinds known to the view; part of the program's start-up.
void RegisterWidgetViewKinds();

}  // namespace ui
