/*
 * Keeps views findable by a number key and shows each reimyaku_t as a lasting effect at a point.
 * The constructor starts the effect and keeps its resident, through which later colour changes are
 * posted. enter() puts the view into a registry of weak references, find_under looks it up there,
 * and on_suicide takes it out again. update_reimyaku joins these steps: it finds the view by key
 * and changes its colour and highlight.
 */
#include "battle/presentation/view_reimyaku.h"

#include <unordered_map>

#include "battle/presentation/view_unit.h"
#include "battle/system/effect_playback.h"

namespace orvik::Battle::View {
namespace {

// Outlives every battle: the entries are only weak.
std::unordered_map<std::uint32_t, std::weak_ptr<under_t>>& registry() {
    static std::unordered_map<std::uint32_t, std::weak_ptr<under_t>> entries;
    return entries;
}

}  // namespace

void under_t::enter(const std::shared_ptr<under_t>& self) {
    UpdateV2::attach_to_suicider(*this);
    // A newer view with the same key replaces the older entry, and until this line has run the
    // view cannot be found by its key.
    registry().insert_or_assign(key_, self);
}

void under_t::on_suicide(bool) {
    auto& entries = registry();
    const auto it = entries.find(key_);
    if (it == entries.end()) return;
    // An entry whose view is gone goes too.
    const std::shared_ptr<under_t> live = it->second.lock();
    // The entry may belong to a newer view by now. If A and then B enter with key 7 and A ends
    // afterwards, the entry holds B and must stay.
    if (!live || live.get() == this) entries.erase(it);
}

under_t* find_under(std::uint32_t key) {
    auto& entries = registry();
    const auto it = entries.find(key);
    if (it == entries.end()) return nullptr;
    const std::shared_ptr<under_t> live = it->second.lock();
    if (!live) {
        // Dead entries are removed when a lookup meets them, so the registry size can still count
        // views that are already gone.
        entries.erase(it);
        return nullptr;
    }
    // The temporary ownership ends with this return, so the caller gets a plain pointer to use at
    // once and not to store.
    return live.get();
}

std::size_t under_registry_size() { return registry().size(); }

// Each level has a block of three keys and the view kind picks one within it: level 3 with kind 2
// gives 1008 + 2 = 1010. Levels below 2 use the first block, and kinds other than 1 and 2 use the
// block's first key.
Info::Motion::EFFECT_ID reimyaku_effect_key(std::int32_t view_kind, std::int32_t level) {
    Info::Motion::EFFECT_ID key = 1002;
    if (level >= 4)
        key = 1011;
    else if (level == 3)
        key = 1008;
    else if (level == 2)
        key = 1005;
    if (view_kind == 1) key += 1;
    if (view_kind == 2) key += 2;
    return key;
}

Info::Motion::EFFECT_ID reimyaku_highlight_key(std::int32_t level) {
    if (level >= 4) return 1017;
    if (level == 3) return 1016;
    if (level == 2) return 1015;
    return 1014;
}

reimyaku_t::reimyaku_t(const std::shared_ptr<reimyaku_t>& self, std::uint32_t key, float x, float y,
                       std::int32_t view_kind, std::int32_t level)
    : UpdateV2::node_t(self),
      under_t(self, key),
      resident_(std::make_shared<Effect::resident_t>()),
      x_(x),
      y_(y),
      level_(level),
      effect_key_(reimyaku_effect_key(view_kind, level)) {
    effect_play_options_t options;
    options.resident = resident_;
    (void)play_effect_at_point(effect_key_, x_, y_, 0.0f, 0.0, options);
}

void reimyaku_t::set_color(std::int32_t mode) {
    // Modes other than 1 and 2 send code 0.
    const std::uint32_t code = mode == 1 ? 10u : mode == 2 ? 11u : 0u;
    resident_->post(std::make_unique<Effect::resident_t::color_t>(code));
}

void reimyaku_t::set_highlight(bool on) {
    if (!on) {
        // Releasing the resident is all that is done to switch the highlight off.
        highlight_.reset();
        return;
    }
    // A highlight that is already on is kept, so repeated updates do not play the effect again.
    if (highlight_) return;
    highlight_ = std::make_shared<Effect::resident_t>();
    effect_play_options_t options;
    options.resident = highlight_;
    (void)play_effect_at_point(reimyaku_highlight_key(level_), x_, y_, 0.0f, 0.0, options);
}

void update_reimyaku(std::uint32_t key, std::int32_t color_mode, std::int32_t state) {
    // An unknown key and a view of another class both end up as null here.
    auto* const view = dynamic_cast<reimyaku_t*>(find_under(key));
    if (!view) return;
    view->set_color(color_mode);
    // A positive state switches the highlight on, a negative one switches it off, and 0 leaves it
    // as it is.
    if (state != 0) view->set_highlight(state > 0);
}

std::shared_ptr<reimyaku_t> make_reimyaku(std::uint32_t key, float x, float y, std::int32_t view_kind,
                                          std::int32_t level) {
    return pre_shared::make_shared<reimyaku_t>(key, x, y, view_kind, level);
}

}  // namespace orvik::Battle::View
