// The interface sounds of the in-game menus: "se001" when an action is
// accepted, "se002" when it is declined or cancelled, "se003" when it is
// refused ("se004" belongs to the title). Main thread only.
#pragma once

#include <string_view>

namespace menus {

// Plays the sound file of that name (the data file table's sound row) once,
// at the sound-effect volume after the current ducking. Without a sound
// device, or when the file cannot be played, nothing is heard and the
// failure goes to the log.
void PlaySystemSound(std::u16string_view name);

}  // namespace menus
