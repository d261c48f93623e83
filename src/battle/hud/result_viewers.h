// The battle HUD's shared viewer object that the end of a battle holds.
// Only what the end of the battle needs of it is here: who holds it. Its
// drawing is not built yet: it says so in the log once, the first time it
// is made.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

namespace orvik::UI {

// The battle HUD's shared viewer object: made on first use and shared by
// its holders; the next use after the last holder let go makes a new one.
class hud_viewer_t {
public:
    hud_viewer_t();
    hud_viewer_t(const hud_viewer_t&) = delete;
    hud_viewer_t& operator=(const hud_viewer_t&) = delete;
};
std::shared_ptr<hud_viewer_t> hud_viewer();

}  // namespace orvik::UI
