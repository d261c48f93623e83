// Links: sprites and layers of the scene that the player picks. The scripts
// declare each link with its code and up to five state animations
// (`_setlink`), then start a selection (`_startlink`): the story waits (the
// advance lock is raised), the mouse, the arrow keys, the wheel and the pad
// move a highlight between the links, and a pick or a cancel writes "Code",
// is recorded in the choice history and lets the story go on once the
// picked group's "chosen" animations have finished. Links of equal code
// form a group that is highlighted and chosen together. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace graphics {
class ISprite;
}

namespace adv {

class CSprite;

// The states a link has an animation for.
namespace link_state {
inline constexpr std::int32_t idle = 0, highlighted = 1, chosen = 2, highlight_start = 3, highlight_end = 4;
inline constexpr std::size_t count = 5;
}  // namespace link_state

// The sprite player's start flags: idle and highlighted loop, the others
// play once (and may carry an end callback).
inline constexpr std::uint32_t link_play_looping = 0x19, link_play_once = 9;

// One link, in the order of the `SetLink` calls.
struct link_t {
    std::u16string name;                             // the sprite or layer scene object that is the link
    std::int32_t code = 0;                           // "Code" when picked; also the link's group
    std::map<std::int32_t, std::string> animations;  // by state; a state without one has no entry
};

// The links and the selection over them (cleared by the runtime reset). The
// cancel latch is the script process's (ScriptRuntime().link_cancel_latch):
// its frame clears it when every cancel input is released.
struct link_selection_t {
    std::vector<link_t> links;
    bool active = false;  // a selection started by StartLink runs
    bool cancel_allowed = false;
    std::int32_t current = -1;   // the highlighted link; -1 none
    std::u16string cancel_name;  // not empty: a cancel picks the link of exactly this name
    bool exist() const { return !links.empty(); }
};
link_selection_t& Links();

// `_setlink`. During a fast-forward the stop request is set. The record
// takes the animations in order up to the first empty or null name. When
// no sprite of the name exists the link is dropped without a message;
// otherwise the selection becomes inactive (cancel not allowed, latch
// clear), the link is appended and its sprite starts its idle animation
// looping (the empty name when it has none).
void SetLink(std::u16string_view name, std::int32_t code, const std::array<const char*, link_state::count>& animations);

// `_startlink`. Asks for the save snapshot first. During a load replay that
// is not a fast-forward the recorded pick answers: "Code" becomes its code,
// the links are cleared (kept when a cancellable selection was cancelled)
// and no selection starts. When the record is used up, "Script Loading
// Error. startlink" goes to the debug output, the replay ends here and the
// selection is shown. Otherwise (a fast-forward is stopped) the message
// windows close at once, the mode icon is hidden, the advance lock is raised
// and the cursor mode becomes 1; with "CursorAutoMove" on the cursor jumps
// to the target (a mouse move is posted for it): the first move command of the sprite found by the name
// prefix, else the sprite of that name. Then the selection runs with no
// link current.
void StartLink(bool cancel_allowed, std::u16string_view cursor_target, std::u16string_view cancel_name);

// Ends the selection. A negative index while cancel is allowed cancels: the
// current group's highlight ends; with a cancel name the first link of
// exactly that name is picked in its place (the caller's lowering of the
// advance lock stands for this pick's); without one (or when no link has
// that name) the links are dropped, "se002" plays, "Code" becomes -1 and
// {-1, -1} is recorded. A pick plays the chosen animation of every link of
// the group, each holding the advance lock until it ends, writes "Code",
// clears the links, lowers the advance lock, clears the cursor mode, plays
// "se001" and records {index, code}. Nothing is recorded during a load
// replay. An index outside the list picks nothing.
void PickLink(std::int32_t index);

// The hover update on a mouse move: the link under the cursor becomes the
// current one (a sprite's frame rectangle, the nearest sprite position
// winning; a layer's rectangle around its centre, whatever the distance),
// the groups' highlights follow, and the '_' marker objects of the scene
// show (alpha 0 for the current link's marker, else 255 and a fade out
// after 2 s).
void UpdateLinkHover();

// Arrow navigation (Left, Up, Right, Down): from the current link's sprite
// or the cursor, the link in that direction with the lowest score
// (1.01 - dot²) × trunc(length²), the earlier on ties; with none there and
// no link current, the nearest link. The cursor jumps to it and a mouse
// move posted to the main window makes it current. Any other key does nothing.
void MoveToLink(std::uint8_t direction_key);

// The current link's group loses its highlight and no link is current
// (the backlog view takes the screen); nothing when none is current.
void ReleaseCurrentLinkGroup();

// Removes every link (current none); the highlight callbacks the links set
// on their sprites are removed with them.
void ClearLinks();

// The end callback of a chosen animation: lowers the advance lock, no link
// current; fires once (the callback removes itself). The scene runs it when
// it releases a sprite whose chosen animation has not ended.
std::int32_t EndLinkSelection(graphics::ISprite* sprite, double seconds, void* data);

// With a name: whether a link of that name exists (case ignored); empty:
// whether any link exists.
bool HasLink(std::u16string_view name);

}  // namespace adv
