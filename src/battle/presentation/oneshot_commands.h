// The motion commands whose node does its work once, at the moment it runs:
// animations of the user's puppet, effects and hit marks on the sufferers,
// sounds, voices, a camera shake, turns, the landing look of moved
// sufferers, the release of held results; and two nodes the player makes
// without a command, the damage node of the hit window and the light turn.
//
// Commands are made once by the loader and shared by every play of their
// entry; their makers read the parameters in order, and a missing element
// or one of the wrong kind leaves the default. A puppet that has gone, a
// key without a view unit and an effect id without a btEffect record do
// nothing. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "battle/presentation/motion_commands.h"
#include "battle/presentation/motion_player.h"
#include "data/skill_records.h"
#include "olib/runner.h"
#include "olib/service.h"
#include "olib/shared_string.h"

namespace orvik::Battle::Motion {

// --- the sounds of the commands ------------------------------------------------

// Where the commands' sound effects and voices go: the sound front, which
// the battle start-up installs with the makers. The null one logs once and
// plays nothing.
class motion_sounds_t {
public:
    virtual ~motion_sounds_t() = default;
    // A sound effect by name at a volume factor; the handle is dropped.
    virtual void play_se(std::u16string_view name, float volume) = 0;
    // Voice `number` of the speaker (a unit's race) at volume 1.0; nothing
    // for a speaker or a number of 0.
    virtual void play_voice(gameid::RACE_ID speaker, std::int32_t number) = 0;
};
class null_motion_sounds_t : public motion_sounds_t {
public:
    void play_se(std::u16string_view, float) override { said("play_se"); }
    void play_voice(gameid::RACE_ID, std::int32_t) override { said("play_voice"); }

private:
    static void said(const char* call) { service::report_null("motion sounds", call); }
};
extern service::slot_t<motion_sounds_t> MotionSounds;
// The sound front's sounds and voices.
std::shared_ptr<motion_sounds_t> make_motion_sounds();

// --- the one-shot commands -------------------------------------------------------

// The base of the commands whose node runs once: `make_node` checks the
// references and makes a node that calls the command's `act` with what it
// holds.
template <std::int32_t Type, class Command>
class once_command_t : public command_t {
public:
    static constexpr std::int32_t type = Type;

    class node_t : public Runner::Once::node_t, public virtual command_t::holder_t {
    public:
        node_t(const std::shared_ptr<node_t>& owner, std::shared_ptr<motion_t> motion, std::shared_ptr<shared_t> shared,
               const Command* command)
            : command_t::holder_t(std::move(motion), std::move(shared)), Runner::Once::node_t(owner),
              command(command) {}

        const Command* const command;

    protected:
        void run_once() override { command->act(*this); }
    };

    once_command_t() : command_t(Type) {}

    // Throws "no motion" or "no shared" for an empty reference.
    std::shared_ptr<Runner::node_t> make_node(const std::shared_ptr<motion_t>& motion,
                                              const std::shared_ptr<shared_t>& shared) const override {
        check_references(motion, shared);
        return pre_shared::make_shared<node_t>(motion, shared, static_cast<const Command*>(this));
    }
};

// Plays the named animation once on the user's puppet, at least for the
// hold time.
class anime_t : public once_command_t<2, anime_t> {
public:
    anime_t(std::string_view name, double hold_time, bool flag);
    void act(command_t::holder_t& node) const;

    const shared_string_t name;  // upper-cased
    const double hold_time;
    // Read and kept; no node reads it.
    const bool flag;
};

// Plays the named animation on the user's puppet under the identifier and
// keeps it in the shared state's animation slot until end_anime_t or the
// end of the play; a second one replaces the first.
class begin_anime_t : public once_command_t<3, begin_anime_t> {
public:
    begin_anime_t(std::string_view name, std::int32_t identifier);
    void act(command_t::holder_t& node) const;

    const shared_string_t name;  // upper-cased
    const std::int32_t identifier;
};

// Empties the animation slot.
class end_anime_t : public once_command_t<4, end_anime_t> {
public:
    void act(command_t::holder_t& node) const;
};

// Launches a btEffect record from the user at the motion's outcome list,
// or at the sufferers when it has none.
class effect_t : public once_command_t<7, effect_t> {
public:
    effect_t(Info::Motion::EFFECT_ID effect_id, bool linked) : effect_id(effect_id), linked(linked) {}
    void act(command_t::holder_t& node) const;

    const Info::Motion::EFFECT_ID effect_id;
    const bool linked;
};

// The hit mark: the light effect at the sufferers with an outcome below 3,
// the heavy one at those with 3 or more; both draw the same random values.
class hitmark_t : public once_command_t<8, hitmark_t> {
public:
    hitmark_t(Info::Motion::EFFECT_ID light, Info::Motion::EFFECT_ID heavy) : light(light), heavy(heavy) {}
    void act(command_t::holder_t& node) const;

    const Info::Motion::EFFECT_ID light;
    const Info::Motion::EFFECT_ID heavy;
};

// A sound effect while the conditions hold; bit 2 of the conditions keeps
// it silent when a sufferer's outcome is above 2.
class sound_t : public once_command_t<9, sound_t> {
public:
    sound_t(shared_wstring_t name, std::int32_t conditions, float volume)
        : name(std::move(name)), volume(volume), conditions(conditions) {}
    void act(command_t::holder_t& node) const;

    const shared_wstring_t name;
    const float volume;
    const std::int32_t conditions;
};

// Turns the user's puppet by quarter turns from the direction the flags
// name; the user's direction fields stay.
class turn_t : public once_command_t<13, turn_t> {
public:
    // Bit 7: from the new direction; else bit 6: from the old one; else from
    // the current one.
    static constexpr std::uint8_t from_new = 0x80;
    static constexpr std::uint8_t from_old = 0x40;

    turn_t(std::int32_t quarter_turns, std::uint8_t flags) : quarter_turns(quarter_turns), flags(flags) {}
    void act(command_t::holder_t& node) const;

    const std::int32_t quarter_turns;
    const std::uint8_t flags;
};

// Shakes the camera through the scene environment while the conditions
// hold.
class shake_t : public once_command_t<17, shake_t> {
public:
    shake_t(float amplitude, double duration, std::int32_t conditions, std::int32_t count)
        : amplitude(amplitude), duration(duration), count(count), conditions(conditions) {}
    void act(command_t::holder_t& node) const;

    const float amplitude;
    const double duration;
    const std::int32_t count;
    const std::int32_t conditions;
};

// A voice of the user's race while the conditions hold and the user
// speaks; numbers 27 and 31 take the variant of the user's speech mode.
class speak_t : public once_command_t<19, speak_t> {
public:
    speak_t(std::int32_t voice, std::int32_t conditions) : voice(voice), conditions(conditions) {}
    void act(command_t::holder_t& node) const;
    // The voice spoken in a speech mode (1 to 3).
    std::int32_t voice_for(std::int32_t speech_mode) const;

    const std::int32_t voice;
    const std::int32_t conditions;
};

// Releases the results held under a name of the motion's outcome map.
class discard_t : public once_command_t<23, discard_t> {
public:
    explicit discard_t(shared_wstring_t name) : name(std::move(name)) {}
    void act(command_t::holder_t& node) const;

    const shared_wstring_t name;
};

// The landing sound and effect of every moved sufferer.
class drop_like_t : public once_command_t<25, drop_like_t> {
public:
    explicit drop_like_t(bool variant) : variant(variant) {}
    void act(command_t::holder_t& node) const;

    const bool variant;
};

// --- the player's own one-shot nodes ----------------------------------------------

// Opened with the hit window: every sufferer with an outcome of 2 or more
// turns to its new direction and plays "DAMAGE" until the window has passed.
class damage_node_t : public Runner::Once::node_t, public virtual command_t::holder_t {
public:
    damage_node_t(const std::shared_ptr<damage_node_t>& owner, std::shared_ptr<motion_t> motion, double duration,
                  std::shared_ptr<shared_t> shared);

    const double duration;

protected:
    void run_once() override;
};

// Turns a puppet to a direction.
class light_turn_node_t : public Runner::Once::node_t {
public:
    light_turn_node_t(const std::shared_ptr<light_turn_node_t>& owner, std::int32_t direction,
                      std::weak_ptr<puppet::puppet_t> puppet);

    const std::weak_ptr<puppet::puppet_t> puppet;
    const std::int32_t direction;

protected:
    void run_once() override;
};

// The facing angle of a grid direction (taken modulo 4): a quarter turn per
// step, 0 facing the grid's up.
float direction_facing(std::int32_t direction);

// Whether a conditions word holds for the motion's sufferers: bit 0 wants
// a sufferer with an outcome of 1 or more, bit 1 none, bit 12 a sufferer
// whose relocation flag is set. Other bits mean nothing here.
bool conditions_hold(std::int32_t conditions, const motion_t& motion);

// Installs the makers of this file's commands and of the damage and light
// turn nodes, and the sound front's sounds.
void install_oneshot_makers();

}  // namespace orvik::Battle::Motion
