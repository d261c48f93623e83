#include "ui/balloon.h"

#include <algorithm>

namespace ui {

namespace {

// Not owning: a balloon leaves it in DeleteBalloon.
std::list<CBalloon*>& balloon_list() {
    static std::list<CBalloon*> list;
    return list;
}

}  // namespace

CBalloon::CBalloon() { balloon_list().push_back(this); }

CBalloon::~CBalloon() = default;

const std::list<CBalloon*>& BalloonList() { return balloon_list(); }

void DeleteBalloon(CBalloon* balloon) {
    if (balloon == nullptr) return;
    balloon->frame.reset();
    balloon->font.reset();
    balloon->body.clear();
    balloon_list().remove(balloon);
    delete balloon;
}

// The frame picture's cells come from the texture surface, not the picture
// inside it, so a padded texture still cuts on its own grid.
std::int32_t CBalloon::quarter_width() const {
    return frame ? static_cast<std::int32_t>(frame->level_width) / 4 : 0;
}

std::int32_t CBalloon::quarter_height() const {
    return frame ? static_cast<std::int32_t>(frame->level_height) / 4 : 0;
}

void CBalloon::Place() {
    const std::int32_t w = rect.right;
    const std::int32_t h = rect.bottom;
    const std::int32_t qh = quarter_height();
    const std::int32_t dx = anchor_x - w / 2;
    std::int32_t dy = 0;
    if ((flags & BALLOON_CENTER_Y) != 0) {
        dy = anchor_y - h / 2;
    } else {
        // No room above the anchor: the box goes one line below it.
        const std::int32_t d = anchor_y < h ? line_height + qh : -h;
        dy = anchor_y + d + (tail_hidden != 0 ? qh : -qh);
    }
    rect.left += dx;
    rect.right += dx;
    rect.top += dy;
    rect.bottom += dy;
}

}  // namespace ui
