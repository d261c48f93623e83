// PLACEHOLDER of the contract commit: the engineer building the menu's cursor moves, commands and input replaces this whole file.
#include "menus/menu2.h"

#include <stdexcept>

namespace menu2 {

// Each of these CMenu2 members throws std::logic_error as its whole body, so no call returns a
// value or touches the menu's state. The parameters are unnamed because none of them is read. A
// caller that doesn't catch the exception is unwound at the first cursor move, command, hit test
// or drag that reaches one of them.
CMenu2::SMoveResult CMenu2::MoveTo(const Grid&, bool, bool, std::int32_t) { throw std::logic_error("not built yet"); }
bool CMenu2::MoveLeft(std::int32_t, bool, bool, bool) { throw std::logic_error("not built yet"); }
bool CMenu2::MoveRight(std::int32_t, bool, bool, bool) { throw std::logic_error("not built yet"); }
bool CMenu2::MoveUp(std::int32_t, bool, bool, bool) { throw std::logic_error("not built yet"); }
bool CMenu2::MoveDown(std::int32_t, bool, bool, bool) { throw std::logic_error("not built yet"); }
bool CMenu2::MoveLeftWrap(std::int32_t, bool, bool, bool) { throw std::logic_error("not built yet"); }
bool CMenu2::MoveRightWrap(std::int32_t, bool, bool, bool) { throw std::logic_error("not built yet"); }
bool CMenu2::MoveUpWrap(std::int32_t, bool, bool, bool) { throw std::logic_error("not built yet"); }
bool CMenu2::MoveDownWrap(std::int32_t, bool, bool, bool) { throw std::logic_error("not built yet"); }
bool CMenu2::MoveColumns(std::int32_t, bool) { throw std::logic_error("not built yet"); }
bool CMenu2::MoveRows(std::int32_t, bool) { throw std::logic_error("not built yet"); }
bool CMenu2::MoveColumnsEx(std::int32_t, bool, bool, bool, bool) { throw std::logic_error("not built yet"); }
bool CMenu2::MoveRowsEx(std::int32_t, bool, bool, bool, bool) { throw std::logic_error("not built yet"); }
// No result comes back from here, so a caller can't take the exception for a false that would mean
// unused input. The same holds for the bool results of the moves above.
bool CMenu2::ExecuteInput(Input_ID, bool, bool) { throw std::logic_error("not built yet"); }
Grid CMenu2::HitTest(const float*, bool) { throw std::logic_error("not built yet"); }
void CMenu2::BeginDrag(const Grid&, Input_ID, const InputEvent&) { throw std::logic_error("not built yet"); }
std::uint32_t CMenu2::RunCommand(Input_ID, bool, bool, std::uint32_t) { throw std::logic_error("not built yet"); }

}  // namespace menu2
