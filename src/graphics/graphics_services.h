// Puts the graphics units' hooks into the shell: the device owner's reset
// and release reach the textures, planes and caches through them, and the
// frame tick the planes.
#pragma once

namespace graphics {
void InstallGraphicsServices();
}
