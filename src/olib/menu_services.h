// What the engine core needs of the system menus, kept beneath them: the
// count of open menu layers and the episode hooks of the menu layer. Main
// thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// The number of menus the system menu host holds; while not 0, every
// scene's step state is neither running nor advancing.
extern std::int32_t OpenMenuLayerCount;

// An episode hook, called with (opening, flag, owner, value): opening is
// true when the first menu of an episode opened (flag then false) and false
// when its last menu went, flag then telling whether the game state was
// replaced meanwhile (a load, a restart, a quit); value is always 0.
using message_hook_t = void (*)(bool opening, bool flag, void* owner, int value);

// Appends the pair at the back of the list (a pair may stand twice); true.
bool RegisterMessageHook(message_hook_t hook, void* owner);
// Removes the first entry with both the hook and the owner; false when
// there is none.
bool UnregisterMessageHook(message_hook_t hook, void* owner);
// Calls every hook once with (opening, flag, owner, 0) (flag is false for an
// opening): from the front when opening, from the back when closing. A hook
// may register or remove hooks meanwhile: the walk then starts again from
// its beginning, and no hook is called twice in one notification; a hook
// registered during the walk is not called in it. Nothing happens when the
// list is empty.
void NotifyMessageHooks(bool opening, bool flag);
// The number of entries.
std::size_t MessageHookCount();
