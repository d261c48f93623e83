// The program's install list: every area puts its services into their
// slots before the shell starts. main runs it, and so do the tests that run
// the program's own start-up.
#pragma once

namespace program {

void InstallProgramServices();

}  // namespace program
