// How the program reaches the widget toolkit and the game screens: its
// start-up installs the widget service the shell's frame tick calls around
// every frame, and the deferred-call service the main window runs when the
// settings dialog has ended.
#pragma once

namespace ui {

// Called once, before the shell starts.
void InstallWidgetServices();

}  // namespace ui
