// The development view's kind "name_editor": a valet of the entry's race and
// name over a menu of one row that opens the name editor for it, with the
// camp's bridge; the view logs the valet's name at the start and each time
// the editor returns. Main thread only.
#pragma once

namespace orvik::Camp {

// Makes the kind known to the development view.
void RegisterNameEditorViewKind();

}  // namespace orvik::Camp
