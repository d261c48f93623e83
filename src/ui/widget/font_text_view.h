// Font texts in the development view (`--view NAME`): an entry of kind
// "font_text" shows one text with its size, alignment, colour and edge, so
// the widget can be watched in the running program.
#pragma once

namespace ui {

// Makes the kind known to the development view; the program's start-up
// calls it once.
void RegisterFontTextViewKind();

}  // namespace ui
