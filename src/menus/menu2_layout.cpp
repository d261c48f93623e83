// PLACEHOLDER of the contract commit: the engineer building the menu's layout and scrolling replaces this whole file.
#include "menus/menu2.h"

#include <stdexcept>

namespace menu2 {

// Each of these CMenu2 members throws std::logic_error before doing anything else, so no layout,
// scroll offset or cursor cell is computed or changed by calling them. There is no order to keep
// among them, since the first call already leaves by exception.
void CMenu2::PrepareLayout() { throw std::logic_error("not built yet"); }
void CMenu2::ResolveAutoSizes() { throw std::logic_error("not built yet"); }
void CMenu2::UpdateLayout() { throw std::logic_error("not built yet"); }
// A reference has to be bound to an object that outlives the call. Throwing means that none is
// bound, here and in GetLayout.
const Grid& CMenu2::GetSelectedCell() { throw std::logic_error("not built yet"); }
void CMenu2::LayoutItems() { throw std::logic_error("not built yet"); }
void CMenu2::LayoutFrame() { throw std::logic_error("not built yet"); }
float CMenu2::GetLineHeight() { throw std::logic_error("not built yet"); }
std::array<float, 2> CMenu2::GetPitch() { throw std::logic_error("not built yet"); }
rect_f CMenu2::GetCellRect(const Grid&) { throw std::logic_error("not built yet"); }
// The two pointers are output arguments that stay unwritten, so a caller's variables keep their
// earlier values after the exception.
rect_f CMenu2::GetVisibleCellRect(const Grid&, rect_f*, bool*) { throw std::logic_error("not built yet"); }
bool CMenu2::SetScroll(const float*) { throw std::logic_error("not built yet"); }
bool CMenu2::ApplyScroll() { throw std::logic_error("not built yet"); }
bool CMenu2::ScrollToCell(const Grid&) { throw std::logic_error("not built yet"); }
Grid CMenu2::GetPageSize() { throw std::logic_error("not built yet"); }
void CMenu2::PlaceAppearances() { throw std::logic_error("not built yet"); }
void CMenu2::WarpPointerToCursor(bool, bool) { throw std::logic_error("not built yet"); }
const SMenuLayout& CMenu2::GetLayout() { throw std::logic_error("not built yet"); }
bool CMenu2::SetCursorCell(const Grid&, bool) { throw std::logic_error("not built yet"); }

}  // namespace menu2
