// The battle HUD's viewers that the end of a battle holds or shows: the
// HUD's shared viewer object and the drop-item viewer's pop-up picture. Only what the end of
// the battle needs of them is here: who holds them and the values they are
// given. Their drawing is not built yet: each says so in the log once, the
// first time it is made or shown.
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

namespace DROP_ITEM_VIEWER {

// Where a pop-up picture is placed: centred at (x, y) on the 1280 x 720
// screen, at the scale, with the depth.
struct center_locate_t {
    float scale = 1.0f;
    float depth = 0.0f;
    float x = 0.0f;
    float y = 0.0f;
};

// A pop-up picture of the drop-item viewer: the interface picture number
// and its locator. Shown while the object lives.
class popup_image_t {
public:
    popup_image_t(std::int32_t picture, const center_locate_t& locator);
    popup_image_t(const popup_image_t&) = delete;
    popup_image_t& operator=(const popup_image_t&) = delete;

    std::int32_t picture() const noexcept { return picture_; }
    const center_locate_t& locator() const noexcept { return locator_; }

private:
    std::int32_t picture_;
    center_locate_t locator_;
};

// Shows the picture until the viewer's next pop-up replaces it (the viewer
// keeps it); the one shown last, or null.
void show_popup_image(std::int32_t picture, const center_locate_t& locator);
const popup_image_t* shown_popup_image() noexcept;
// Lets the kept picture go (battle teardown, tests).
void clear_popup_image() noexcept;

}  // namespace DROP_ITEM_VIEWER

}  // namespace orvik::UI
