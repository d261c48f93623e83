/*
 * Turns changes of the highlighted entry into a character sprite on screen. show subscribes to the
 * highlight; follow resolves a record to a race key and starts a countdown in delay_; advance runs
 * it down; rebuild loads the sprite and puts it at the mode's place. drop_sprite has to come
 * before a rebuild for a new key, because rebuild leaves a sprite that is already there alone. The
 * mask stack and the preview cache are function-local statics shared by all previews, and both
 * hold weak pointers, so whoever holds the tokens and previews decides how long they last.
 */
#include "ui/screens/unit_preview.h"

#include <cmath>
#include <map>
#include <string>
#include <utility>

#include "app/mouse_cursor.h"
#include "app/shell_state.h"
#include "data/unit.h"
#include "data/unit_registry.h"
#include "files/bt_config.h"
#include "olib/device_guards.h"
#include "olib/draw_state.h"
#include "olib/shell_services.h"
#include "platform/math.h"
#include "platform/text.h"
#include "ui/help_records.h"
#include "ui/screens/help_entries.h"
#include "ui/screens/offset_matrix.h"

namespace orvik::UI::UNIT_PREVIEW {

namespace {

// Draw orders of the sprite in the modes that move it above the preview's
// own pictures.
constexpr std::int32_t sprite_order_mode_2 = 0x7FFE806D;
constexpr std::int32_t sprite_order_mode_4 = 0x7FFE806A;
constexpr std::int32_t sprite_order_mode_8 = 0x7FFE806B;
constexpr std::int32_t sprite_order_mode_32 = 0x7FFE806C;
// Added to the input repeat interval: how long a highlight rests before
// its sprite is loaded.
constexpr double rest_seconds = 0.1;
// The wait while a placed software cursor is in use.
constexpr double cursor_wait_seconds = 0.1;

// The tuning value of group 0 for a placement, as a float.
float tuning(std::int32_t key, float fallback) { return btConfig::get_float(0, key, fallback); }

struct mask_entry_t {
    std::uint32_t mask = 0;
    std::weak_ptr<std::int32_t> token;
};
std::vector<mask_entry_t>& mask_stack() {
    static std::vector<mask_entry_t> stack;
    return stack;
}
// Pops from the back alone, so an expired entry under a live one stays until those above it
// expire. With A then B pushed and A released first, B stays in force; once B goes too, both are
// popped in one call.
void drop_expired_masks() {
    auto& stack = mask_stack();
    while (!stack.empty() && stack.back().token.expired()) stack.pop_back();
}

std::map<std::int32_t, std::weak_ptr<preview_t>>& preview_cache() {
    static std::map<std::int32_t, std::weak_ptr<preview_t>> cache;
    return cache;
}

// The wrapper's draw order, at depth 1.
void set_order(draw::node_t& node, std::int32_t order) {
    node.set_priority(order);
    node.set_depth(1.0f);
}

double rest_delay() { return DIApplication.repeat_interval + rest_seconds; }

// The shell's software cursor is drawn and has a place in the window.
bool software_cursor_placed() {
    // A negative x counts as not placed; y is not tested.
    if (!shell::MouseCursor().software_texture()) return false;
    platform::window::window_t* window = shell::Shell().main_window;
    return window && window->cursor_pos().x >= 0;
}

// The race a record names: kinds 3 and 5 by their race field, kind 6 by
// its valet; false when the record names none (the key stays).
bool record_race(const hot_inf_t& record, std::uint32_t& race) {
    switch (record.kind) {
        case 3:
        case 5:
            race = static_cast<std::uint32_t>(record.get_race());
            return true;
        case 6: {
            const std::shared_ptr<Data::valet_t> valet =
                Data::find_valet(static_cast<gameid::UNIT_ID>(record.get_valet()));
            if (!valet) return false;
            race = static_cast<std::uint32_t>(valet->race);
            return true;
        }
        default:
            return false;
    }
}

}  // namespace

std::shared_ptr<std::int32_t> push_mode_mask(std::uint32_t mask) {
    drop_expired_masks();
    // The token's value is not read, just its lifetime: a caller that discards the returned
    // pointer ends its mask at once.
    auto token = std::make_shared<std::int32_t>(0);
    mask_stack().push_back({mask, token});
    return token;
}

std::uint32_t top_mode_mask() {
    drop_expired_masks();
    const auto& stack = mask_stack();
    // The fallback all_modes lacks the mask_at_once bit, so with no screen holding a token every
    // mode follows, with the delay.
    return stack.empty() ? static_cast<std::uint32_t>(all_modes) : stack.back().mask;
}

placement_t actor_placement(const Info::actorinf_t& actor, std::int32_t mode) {
    const float* d = actor.preview;
    const float* t = mode == mode_2                                       ? actor.preview_mode_2
                     : (mode == mode_4 || mode == mode_8 || mode == mode_32) ? actor.preview_side
                                                                          : actor.preview;
    placement_t p{t[0], t[1], t[2]};
    // Not-a-number must be tested apart, since it also fails the comparison with zero. A negative
    // value keeps its sign: a default of 2.0 and an own value of -0.5 give 2.0 * -0.5 = -1.0.
    if (std::isnan(t[0]))
        p.scale = d[0];
    else if (t[0] < 0.0f)
        p.scale = std::fabs(d[0]) * t[0];
    // The sign flips for the borrowed default alone; an x given for mode 2 itself is used as it
    // stands.
    if (std::isnan(t[1])) p.x = mode == mode_2 ? -d[1] : d[1];
    if (std::isnan(t[2])) p.y = d[2];
    return p;
}

mode_offset_t mode_offset(std::int32_t mode) {
    switch (mode) {
        case mode_1: return {1120.0f, 696.0f};
        case mode_2: return {130.0f, 670.0f};
        // The tuning values are fractions of a 1280 by 720 design area, so the fallback 0.5 gives
        // the centre, (640, 360).
        case mode_4: return {tuning(95, 0.5f) * 1280.0f, tuning(101, 0.5f) * 720.0f};
        case mode_8: return {tuning(97, 0.5f) * 1280.0f, tuning(101, 0.5f) * 720.0f};
        case mode_16: return {640.0f, 259.0f};
        case mode_32: return {tuning(99, 0.5f) * 1280.0f, tuning(101, 0.5f) * 720.0f};
        default: return {};
    }
}

// --- image_list_t ---

image_list_t::image_list_t() {
    // Scale and offset are read once, here; a list built earlier keeps its old transform when the
    // display scale or viewport changes.
    const auto scale = static_cast<float>(DisplayScale);
    const float left = static_cast<float>(GameViewportRect.left), top = static_cast<float>(GameViewportRect.top);
    if (left == 0.0f && top == 0.0f) {
        transform = scale == 1.0f ? transform::identity()
                                  : std::make_shared<const transform::matrix_t>(platform::math::scaling(scale, scale, 1.0f));
        return;
    }
    transform = std::make_shared<const transform::matrix_t>(platform::math::multiply(
        platform::math::scaling(scale, scale, 1.0f), *make_offset_matrix(left, top)));
}

void image_list_t::add(std::int32_t image_id, float x, float y, float scale_x, float scale_y) {
    images.push_back(pre_shared::make_shared<widget::image_box_t>(image_id, widget::vector2_t{x, y}, scale_x, scale_y, 1.0));
}

void image_list_t::draw() const {
    if (images.empty()) return;
    graphic::device_state_snapshot_t saved;
    draw::state_t context(transform);
    // Each picture finishes both passes before the next begins, so pictures are drawn in the order
    // they were added.
    for (const auto& image : images) {
        image->draw_unsorted(context);
        image->draw_sorted(context);
    }
}

// --- preview_t ---

preview_t::preview_t(const std::shared_ptr<preview_t>& self, std::int32_t mode)
    : UpdateV2::node_t(self),
      visiblable_t(self, nullptr),
      advancer::node_t(self),
      draw::node_t(self, draw_order, 1.0f),
      mode_(mode) {
    (void)UpdateV2::attach_to_advancer(*this);
    (void)UpdateV2::attach_to_draw(*this);
    // show calls shared_from_this while the object is still under construction, so it relies on
    // the bases having been given self first.
    show();
    // Mode 32 gets a list that stays empty here; its frame belongs to the sprite and is added by
    // rebuild.
    if (mode == mode_4 || mode == mode_8 || mode == mode_32) {
        if (!fixed_) fixed_ = std::make_unique<image_list_t>();
        const mode_offset_t at = mode_offset(mode);
        if (mode == mode_4) {
            const float s = tuning(96, 1.0f);
            fixed_->add(image_mode_4, at.x, at.y, s, s);
        } else if (mode == mode_8) {
            const float s = tuning(98, 1.0f);
            fixed_->add(image_mode_8, at.x, at.y, s, s);
            const float frame = tuning(104, 1.0f);
            fixed_->add(image_frame, tuning(102, 0.5f) * 1280.0f, tuning(103, 0.5f) * 720.0f, frame, frame);
        }
    }
}

preview_t::~preview_t() = default;

void preview_t::show() {
    if (const std::shared_ptr<observables_t> o = observables()) {
        // The callback holds a weak pointer so that the subscription does not keep the preview
        // alive.
        const std::weak_ptr<preview_t> weak = std::dynamic_pointer_cast<preview_t>(visiblable_t::shared_from_this());
        (void)o->highlighted().subscribe_for(visiblable_t::shared_from_this(), [weak](const hot_inf_t& record) {
            if (const std::shared_ptr<preview_t> self = weak.lock()) self->follow(record);
        }, nullptr);
    }
    visiblable_t::show();
}

void preview_t::drop_sprite() {
    sprite_.reset();
    if (unit_) unit_->images.clear();
}

void preview_t::follow(const hot_inf_t& record) {
    if (record.kind == 0) {
        key_ = no_key;
        // When this countdown ends, rebuild finds no key and just parks the timer.
        delay_ = rest_delay();
        drop_sprite();
        return;
    }
    std::uint32_t race = key_;
    // Moving between entries of the same race neither reloads the sprite nor restarts the
    // countdown.
    if (!record_race(record, race) || race == key_) return;
    const std::uint32_t mask = top_mode_mask();
    // Leaving before the key is stored keeps the old sprite, and lets a later record of this race
    // still count as a change once the mask admits the mode.
    if ((mask & static_cast<std::uint32_t>(mode_)) == 0) return;
    key_ = race;
    drop_sprite();
    if (mode_ != mode_16 && (mask & mask_at_once) == 0) {
        delay_ = rest_delay();
        return;
    }
    delay_ = 0.0;
    rebuild();
}

void preview_t::advance(const inputter::state_t& state) {
    // Zero or less means nothing is pending. Infinity passes this test but stays infinite after
    // the subtraction, so it does not run out either. A delay of 0.5 with steps of 0.2 goes 0.3,
    // 0.1, -0.1 and rebuilds on the third call.
    if (!(delay_ > 0.0)) return;
    delay_ -= state.elapsed;
    if (delay_ > 0.0) return;
    if (software_cursor_placed()) {
        delay_ = cursor_wait_seconds;
        return;
    }
    rebuild();
}

void preview_t::rebuild() {
    // Set before the early returns, so a failed or unsuitable load is not tried again on every
    // update.
    delay_ = std::numeric_limits<double>::infinity();
    if (sprite_ || key_ == no_key) return;
    const Info::actorinf_t& actor = *Info::find_actorinf_or_default(static_cast<std::int32_t>(key_));
    // Other kinds show no sprite. The letter's case is passed to the wrapper below.
    if (actor.kind != 's' && actor.kind != 'S') return;
    const placement_t place = actor_placement(actor, mode_);
    const std::u16string name = platform::text::utf8_to_utf16(actor.model_name());
    std::shared_ptr<graphics::ISprite> sprite = graphics::CreateSprite(name.c_str(), 0);
    if (!sprite) return;
    sprite_ = pre_shared::make_shared<sprite_wrapper_t>(std::move(sprite), place.x, place.y,
                                                        actor.size * actor.scale * place.scale, actor.kind == 's',
                                                        (actor.flags & 0x01) ? 1 : 2);
    switch (mode_) {
        case mode_2:
            set_order(*sprite_, sprite_order_mode_2);
            if (graphics::ISprite* s = sprite_->sprite()) s->flags |= graphics::sprite_flag::mirror_x;
            break;
        case mode_4:
            set_order(*sprite_, sprite_order_mode_4);
            break;
        case mode_8:
            set_order(*sprite_, sprite_order_mode_8);
            break;
        case mode_32: {
            set_order(*sprite_, sprite_order_mode_32);
            // The list outlives a sprite, so it is emptied before the frame is added again.
            if (unit_)
                unit_->images.clear();
            else
                unit_ = std::make_unique<image_list_t>();
            const float s = tuning(107, 1.0f);
            // The last tuning value divides the vertical scale alone: 1.0 for key 107 and 2.0 for
            // key 108 give 1.0 across and 0.5 down.
            unit_->add(image_frame, tuning(105, 0.5f) * 1280.0f, tuning(106, 0.5f) * 720.0f, s, s / tuning(108, 1.0f));
            break;
        }
        // Modes 1 and 16 keep the draw order the wrapper was built with.
        default:
            break;
    }
    const mode_offset_t at = mode_offset(mode_);
    // For mode 2, a default x of 30 with no own value becomes -30, and the offset of 130 puts the
    // sprite at 100.
    sprite_->move_by(at.x, at.y);
}

void preview_t::draw_sorted(const draw::state_t&) {
    if (fixed_) fixed_->draw();
    if (unit_) unit_->draw();
}

std::shared_ptr<preview_t> get_preview(std::int32_t mode) {
    if (mode == 0 || mode == all_modes) return nullptr;
    // Indexing creates an empty slot for a new mode, and the reference stays valid because map
    // insertions do not move elements.
    std::weak_ptr<preview_t>& slot = preview_cache()[mode];
    if (std::shared_ptr<preview_t> live = slot.lock()) return live;
    std::shared_ptr<preview_t> made = pre_shared::make_shared<preview_t>(mode);
    slot = made;
    return made;
}

std::shared_ptr<sprite_wrapper_t> current_sprite(std::int32_t mode) {
    // find is used so that asking about an unused mode adds no slot.
    const auto it = preview_cache().find(mode);
    if (it == preview_cache().end()) return nullptr;
    const std::shared_ptr<preview_t> preview = it->second.lock();
    if (!preview) return nullptr;
    // This skips both the countdown and the cursor wait, and cancels a pending countdown.
    preview->rebuild();
    return preview->sprite();
}

}  // namespace orvik::UI::UNIT_PREVIEW

namespace orvik::UI {

// An unset help id goes straight to get_preview, which answers null for all_modes; were the two
// values to differ, it would create a preview for a mode that does not exist.
static_assert(help_id_unset == UNIT_PREVIEW::all_modes);

std::shared_ptr<UNIT_PREVIEW::preview_t> make_help_for_id(std::int32_t id) { return UNIT_PREVIEW::get_preview(id); }

}  // namespace orvik::UI
