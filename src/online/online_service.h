// The online services behind the shell's join (shell::OnlineService): the
// information server's GET and upload for the screenshot dialog and the
// scripts, and the update (update.h). The account login is still to come:
// it says so in the log once when it is reached.
#pragma once

namespace online {

// Installs the online services.
void InstallOnlineService();

}  // namespace online
