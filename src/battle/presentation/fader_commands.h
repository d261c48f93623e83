// The fader commands of the motion scripts: `fade_t` (type 18) darkens the
// screen with a black overlay, `aty_t` (20) raises or lowers the camera's
// look-at point, `angle_t` (21) tilts the camera and `distance_t` (22) moves
// it nearer or farther.
//
// A command's node runs once: it makes the motion's fader of its kind when
// the motion has none yet (kept in the shared state, so it lives as long as
// the play) and starts a fade of it toward the command's target. Every
// fader of a kind, from every motion that is playing, feeds one
// process-wide combiner of that kind, which takes the largest value:
//   command      fader                 combiner writes
//   fade_t       screen_fader_t        the overlay's darkness (and the
//                                      brightness of darkened puppets)
//   aty_t        camera_atyer_t        the look-at height of the camera block
//   angle_t      camera_angler_t       the camera angle (its pitch)
//   distance_t   camera_distancer_t    the camera distance
// The camera combiners write the current 3D layer's camera block as targets
// with a follow factor of 1.0, so the shown camera takes them at once;
// without a 3D layer they write nothing. The screen combiner is a render
// node that draws its black overlay in render pass 2 only.
//
// A fade toward a darkness (or camera value) of 0.999 or more holds its
// fader until it ends, even when its motion has gone; every other fader
// goes with the motion's shared state, and its combiner falls back to the
// other faders' largest value. Main thread only; faders count game time.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "battle/presentation/motion_commands.h"
#include "battle/presentation/motion_data.h"
#include "battle/presentation/motion_player.h"
#include "battle/presentation/oneshot_commands.h"
#include "olib/pre_shared.h"
#include "olib/update_v2.h"

namespace orvik::puppet {
class puppet_t;
}

namespace orvik::render {
struct render_state_t;
}

namespace orvik::Battle::Motion {

// --- faders ------------------------------------------------------------------

// A value that eases from where it is toward a target over game time and
// hands every new value to its kind's combiner. An advancer node, attached
// to the current advancer container when made.
class value_fader_t : public advancer::node_t {
public:
    // From this darkness or camera value on, a fade holds its fader until it
    // ends.
    static constexpr double self_hold_from = 0.999;

    // Starts a fade from `current` toward `to`. Nothing changes until the
    // next counted step; a duration of 0 or less (or not a number) counts as
    // finished at once, so the value stays where it is. A target of
    // `self_hold_from` or more holds the fader until the fade ends.
    void fade_to(double to, double duration, std::int32_t easing);

    // On counted steps only: eases `current` by the step's game seconds and
    // applies it; at the end applies `to` as finished and lets go of the
    // self hold.
    void advance(const inputter::state_t& state) override;
    // The scene that holds the advancer container goes: a fade that would
    // never step again lets go of its self hold.
    void release() override;

    // Whether the fader is walked by an advancer container.
    bool attached() const noexcept { return attached_; }
    // Whether a fade is running (its end not applied yet).
    bool fading() const noexcept { return elapsed < duration; }

    double base = 0.0;     // the value it was made with
    double current = 0.0;  // the value now
    double elapsed = 0.0;
    double duration = 0.0;
    double from = 0.0;
    double to = 0.0;
    std::int32_t easing = 0;  // a curve of orvik::easing; outside 1..31 linear
    std::shared_ptr<value_fader_t> self_hold;

protected:
    template <typename T>
    value_fader_t(const std::shared_ptr<T>& owner, double start)
        : advancer::node_t(owner), base(start), current(start), from(start), to(start) {
        attached_ = UpdateV2::attach_to_advancer(*this);
    }

    virtual void apply(double value, bool finished) = 0;

private:
    bool attached_ = false;
};

// The combined value of faders: the largest `current` of the live ones (a
// value that is not a number counts as none), 0 when that is below 0 or
// none lives. Expired entries are removed on the way.
template <typename Fader>
double combined_value(std::vector<std::weak_ptr<Fader>>& faders);

// The combiner of one fader kind: every fader of that kind, from every
// playing motion, is one of its members.
template <typename Fader>
class shared_fader_t : public virtual virtual_t {
public:
    ~shared_fader_t() override = default;
    // A member has a new value.
    virtual void update(double value, bool finished) = 0;

    double combined() { return combined_value(members); }

    std::vector<std::weak_ptr<Fader>> members;

protected:
    shared_fader_t() = default;
};

class camera_atyer_t;
class camera_angler_t;
class camera_distancer_t;
class screen_fader_t;

// Writes the combined value as the height of the camera block's look-at
// point (the other two components kept) and sets the three look-at follow
// factors to 1.0.
class camera_atyer_shared_t final : public shared_fader_t<camera_atyer_t> {
public:
    void update(double value, bool finished) override;
};

// Writes the combined value as the camera angle (the block's pitch) and its
// follow factor 1.0.
class camera_angler_shared_t final : public shared_fader_t<camera_angler_t> {
public:
    void update(double value, bool finished) override;
};

// Writes the combined value as the camera distance and its follow factor
// 1.0.
class camera_distancer_shared_t final : public shared_fader_t<camera_distancer_t> {
public:
    void update(double value, bool finished) override;
};

// The overlay of every screen fader: a black quad over the device viewport
// whose alpha is the combined darkness, drawn in render pass 2 with every
// device state it changes set back; and the puppets the faders darken, each
// with one brightness factor of 1 − the combined darkness of its faders.
class screen_fader_shared_t final : public shared_fader_t<screen_fader_t>, public render::node_t {
public:
    // The render pass the overlay is drawn in.
    static constexpr std::int32_t overlay_pass = 2;

    // A pre-transformed vertex with a diffuse colour, 20 bytes.
    struct vertex_t {
        float x = 0, y = 0, z = 0, rhw = 1.0f;
        std::uint32_t colour = 0;
    };

    // A darkened puppet: the faders that darken it and the brightness
    // factor it multiplies in while the entry lives.
    struct darkened_t {
        std::weak_ptr<puppet::puppet_t> puppet;
        std::vector<std::weak_ptr<screen_fader_t>> faders;
        std::shared_ptr<float> brightness;
    };

    // Joins the current render container.
    explicit screen_fader_shared_t(const std::shared_ptr<screen_fader_shared_t>& owner);

    // Only marks the overlay dirty: the draw computes it.
    void update(double value, bool finished) override;
    // Pass 2 only: the overlay's alpha and the puppets' brightness from
    // the live faders, then the quad.
    void render(const render::render_state_t& state) override;

    // The fader darkens the puppet too; the puppet gets a brightness factor
    // when its entry has none. A puppet without a live puppet is left out.
    void darken(const std::shared_ptr<puppet::puppet_t>& puppet, const std::weak_ptr<screen_fader_t>& fader);

    // By the puppet's address; the entry keeps a weak reference to tell a
    // new puppet at the address of a gone one.
    std::unordered_map<const puppet::puppet_t*, darkened_t> darkened;
    vertex_t quad[4];
    // Set by update, cleared when the draw recomputes the overlay. Members
    // also go away without an update, so the draw recomputes every time.
    bool dirty = false;

private:
    // The alpha of the combined darkness and the darkened puppets'
    // brightness.
    void refresh();
};

// The fader kinds. Each keeps a function-local weak reference to its live
// combiner and makes a new one when the old one has gone.
class camera_atyer_t final : public value_fader_t {
public:
    using shared_t = camera_atyer_shared_t;

    camera_atyer_t(const std::shared_ptr<camera_atyer_t>& owner, double start);
    // A new fader at the start value, a member of the live combiner, which
    // is updated at once.
    static std::shared_ptr<camera_atyer_t> make(double start);
    // The live combiner, made when none lives.
    static std::shared_ptr<shared_t> live_shared();

    std::shared_ptr<shared_t> shared;

protected:
    void apply(double value, bool finished) override;
};

class camera_angler_t final : public value_fader_t {
public:
    using shared_t = camera_angler_shared_t;

    camera_angler_t(const std::shared_ptr<camera_angler_t>& owner, double start);
    static std::shared_ptr<camera_angler_t> make(double start);
    static std::shared_ptr<shared_t> live_shared();

    std::shared_ptr<shared_t> shared;

protected:
    void apply(double value, bool finished) override;
};

class camera_distancer_t final : public value_fader_t {
public:
    using shared_t = camera_distancer_shared_t;

    camera_distancer_t(const std::shared_ptr<camera_distancer_t>& owner, double start);
    static std::shared_ptr<camera_distancer_t> make(double start);
    static std::shared_ptr<shared_t> live_shared();

    std::shared_ptr<shared_t> shared;

protected:
    void apply(double value, bool finished) override;
};

class screen_fader_t final : public value_fader_t {
public:
    using shared_t = screen_fader_shared_t;

    screen_fader_t(const std::shared_ptr<screen_fader_t>& owner, double start);
    // As the camera kinds, and the fader darkens each puppet given.
    static std::shared_ptr<screen_fader_t> make(double start,
                                                const std::vector<std::shared_ptr<puppet::puppet_t>>& darkens);
    static std::shared_ptr<shared_t> live_shared();

    std::shared_ptr<shared_t> shared;

protected:
    void apply(double value, bool finished) override;
};

template <typename Fader>
double combined_value(std::vector<std::weak_ptr<Fader>>& faders) {
    bool any = false;
    double best = 0.0;
    for (auto it = faders.begin(); it != faders.end();) {
        const std::shared_ptr<Fader> fader = it->lock();
        if (!fader) {
            it = faders.erase(it);
            continue;
        }
        if (fader->current == fader->current && (!any || fader->current > best)) {
            best = fader->current;
            any = true;
        }
        ++it;
    }
    return any && best > 0.0 ? best : 0.0;
}

// --- commands ----------------------------------------------------------------

// The four commands share one layout. Parameters: duration (seconds),
// value, easing, extra; a missing or unreadable element keeps 0.
template <std::int32_t Type, class Command>
class fader_command_t : public once_command_t<Type, Command> {
public:
    static std::shared_ptr<command_t> read(param_cursor_t& cursor);

    double duration = 0.0;
    double value = 0.0;
    std::int32_t easing = 0;
    // Read and kept; no node reads it.
    std::int32_t extra = 0;
};

// Darkens the screen to 1 − value (value is the brightness left: 1 normal,
// 0 black). A motion without a screen fader makes one, unless the value is
// 1 or more, which then does nothing at all.
class fade_t final : public fader_command_t<18, fade_t> {
public:
    void act(command_t::holder_t& node) const;
};

// Moves the look-at height to the fader's base (the height when the motion
// first moved it) + value.
class aty_t final : public fader_command_t<20, aty_t> {
public:
    void act(command_t::holder_t& node) const;
};

// Tilts the camera to value radians; a value of −π/2 or less returns to the
// fader's base.
class angle_t final : public fader_command_t<21, angle_t> {
public:
    // At or below this the angle returns. Deliberately the single-precision
    // −π/2 the data writes: a double −π/2 lies just above it and is an angle.
    static constexpr double return_at = -1.5707963705062866;

    void act(command_t::holder_t& node) const;
};

// Moves the camera to the distance value; exactly 0 returns to the fader's
// base.
class distance_t final : public fader_command_t<22, distance_t> {
public:
    void act(command_t::holder_t& node) const;
};

// The puppets a new screen fader of the motion darkens: every live puppet
// of the motion's roster but the user's, the spared units' and the
// sufferers'; none without a roster.
std::vector<std::shared_ptr<puppet::puppet_t>> darkened_puppets(const motion_t& motion);

// Installs the makers of types 18, 20, 21 and 22; called by the battle
// start-up with the other motion makers.
void install_fader_makers();

}  // namespace orvik::Battle::Motion
