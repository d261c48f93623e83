// TEMP: stands in for the sprite manager until it is merged; takes no
// sprite.
#include "effects/engine/vertex_mgr.h"

CBillboard* CVertexMgr::AddSprite(CBillboard*) { return nullptr; }
