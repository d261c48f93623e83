// What the engine core needs of the system menus, kept beneath them: the
// count of open menu layers and the menu layer's message hooks. Main thread
// only.
#pragma once

#include <cstdint>

// While not 0, every scene's step state is neither running nor advancing.
extern std::int32_t OpenMenuLayerCount;

// A hook of the menu layer: called with a flag and its owner.
using message_hook_t = void (*)(bool flag, void* owner);

// Adds the pair; a pair already registered is not added twice.
void RegisterMessageHook(message_hook_t hook, void* owner);
// Removes the pair; nothing happens when it is not registered.
void UnregisterMessageHook(message_hook_t hook, void* owner);
// The menu layer calls every registered hook with the flag, in order of
// registration; a hook may unregister itself or others meanwhile.
void CallMessageHooks(bool flag);
