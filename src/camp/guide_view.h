// The development view's kind "guide": a screen machine of its own whose
// first screen pushes the controls guide over itself, the mode-16 unit
// preview following a highlighted unit of the entry's race, and a line box
// and a segment of the widget toolkit. The view logs the guide's rows, the
// sprite the preview shows and the device that closed the guide. Main
// thread only.
#pragma once

namespace orvik::Camp {

// Makes the kind known to the development view.
void RegisterGuideViewKind();

}  // namespace orvik::Camp
