// The online services behind the shell's join (shell::OnlineService): the
// information server's GET and upload for the screenshot dialog and the
// scripts, the update (update.h) and the account login's dialog for the
// request worker's message.
#pragma once

namespace online {

// Installs the online services.
void InstallOnlineService();

}  // namespace online
