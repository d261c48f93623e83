// The views of the objects that lie on the field under the units, and of
// their one kind in use, the ley-line cell: a resident effect at the cell's
// centre whose look follows the cell's level and who holds it.
//
// A view registers under the key of its logic object in a process-wide map
// (a newer view of the key replaces the entry) and lives in the suicider
// container that was current when it was made (the battle core's during
// set-up) until the container is drained. The map holds it weakly. Main
// thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "battle/system/resident_effects.h"
#include "data/skill_records.h"
#include "olib/pre_shared.h"
#include "olib/update_v2.h"

namespace orvik::Battle::View {

// A view of an object under the units.
class under_t : public virtual virtual_t, public suicider::node_t, public suicider::has_on_suicide {
public:
    std::uint32_t key() const noexcept { return key_; }

    // Leaving the container takes the map's entry along while it still
    // names this view; an entry a newer view has taken stays.
    void on_suicide(bool drained) override;

protected:
    // Joins the current suicider container (logged when there is none) and
    // takes the map's entry of the key.
    template <typename T>
    under_t(const std::shared_ptr<T>& self, std::uint32_t key) : suicider::node_t(self), key_(key) {
        enter(std::shared_ptr<under_t>(self, this));
    }

private:
    void enter(const std::shared_ptr<under_t>& self);

    std::uint32_t key_;
};

// The view registered under the key while it lives, else null; an entry
// whose view is gone is erased.
under_t* find_under(std::uint32_t key);
// Entries of the map, dead ones included; for tests.
std::size_t under_registry_size();

// The btEffect key of a ley-line cell's resident effect: 1002, 1005, 1008
// or 1011 for levels 1 (and below), 2, 3 and 4 (and above), plus 1 for view
// kind 1 (held by the humans' side) and 2 for view kind 2 (the enemies');
// any other view kind adds nothing.
Info::Motion::EFFECT_ID reimyaku_effect_key(std::int32_t view_kind, std::int32_t level);
// The btEffect key of the highlight of a ley-line cell: 1014, 1015, 1016 or
// 1017 for levels 1 (and below), 2, 3 and 4 (and above).
Info::Motion::EFFECT_ID reimyaku_highlight_key(std::int32_t level);

// The view of a ley-line cell.
class reimyaku_t : public under_t {
public:
    // Keeps the point (cell units) and the level and starts the resident
    // effect at the point, at height 0 and time 0.
    reimyaku_t(const std::shared_ptr<reimyaku_t>& self, std::uint32_t key, float x, float y, std::int32_t view_kind,
               std::int32_t level);

    float x() const noexcept { return x_; }
    float y() const noexcept { return y_; }
    std::int32_t level() const noexcept { return level_; }
    Info::Motion::EFFECT_ID effect_key() const noexcept { return effect_key_; }
    // The owner that keeps the resident effect alive.
    const std::shared_ptr<Effect::resident_t>& resident() const noexcept { return resident_; }

    // Changes the colour of the resident effect after the cell changed
    // hands: colour code 10 for mode 1, 11 for mode 2 (the battle's refresh
    // of its ley-line cells), 0 for any other mode.
    void set_color(std::int32_t mode);
    // On: starts the highlight effect of the level at the point, unless one
    // is held. Off: drops it, which ends its effect.
    void set_highlight(bool on);
    bool highlighted() const noexcept { return highlight_ != nullptr; }

private:
    std::shared_ptr<Effect::resident_t> resident_;
    std::shared_ptr<Effect::resident_t> highlight_;
    float x_, y_;
    std::int32_t level_;
    Info::Motion::EFFECT_ID effect_key_;
};

// A move's change of a ley-line cell, found by key: the colour mode, and
// the highlight on for a positive state, off for a negative one, as it was
// for 0. A key whose view has gone, and views of other kinds, do nothing.
void update_reimyaku(std::uint32_t key, std::int32_t color_mode, std::int32_t state);

}  // namespace orvik::Battle::View
