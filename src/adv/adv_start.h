// How the program reaches the scenario runtime: its start-up installs the
// script process as the script host's callback and the scenario service
// the shell and the engine core call.
#pragma once

namespace adv {

// Called once, before the shell starts.
void InstallAdvServices();

}  // namespace adv
