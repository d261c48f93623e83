// The online services behind the shell's join (shell::OnlineService): the
// information server's GET and upload for the screenshot dialog and the
// scripts. The update check and the account login are still to come: each
// says so in the log once when it is reached.
#pragma once

namespace online {

// Installs the online services.
void InstallOnlineService();

}  // namespace online
