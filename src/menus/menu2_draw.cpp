// PLACEHOLDER of the contract commit: the engineer building the menu's drawing and balloons replaces this whole file.
#include "menus/menu2.h"

#include <stdexcept>

namespace menu2 {

void CMenu2::UpdateBalloon(const Grid&) { throw std::logic_error("not built yet"); }
std::int32_t CMenu2::DrawState() { throw std::logic_error("not built yet"); }

}  // namespace menu2
