// How the program reaches the widget toolkit: its start-up installs the
// widget service the shell's frame tick calls around every frame.
#pragma once

namespace ui {

// Called once, before the shell starts.
void InstallWidgetServices();

}  // namespace ui
