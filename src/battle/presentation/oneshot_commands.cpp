/*
 * Carries out the motion commands that do their work in one call: animations, effects, sounds,
 * shakes, turns and result handling. A command reaches its motion and the state shared with other
 * commands through the holder passed to act(), reads the user or the sufferers there and hands the
 * work to puppets, effect playback, the sound service or the environment. The shared state also
 * carries an animation request from the command that begins it to the one that ends it.
 * install_oneshot_makers must run before these commands can be built from script parameters, and
 * it also puts the real sounds in place of the default ones.
 */
#include "battle/presentation/oneshot_commands.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

#include "app/sound_front.h"
#include "battle/logic/active_output.h"
#include "battle/logic/dispatch.h"
#include "battle/presentation/puppet_control.h"
#include "battle/presentation/puppet_data.h"
#include "battle/system/effect_playback.h"
#include "files/binvalue.h"
#include "files/string_cast.h"
#include "olib/camera_env.h"
#include "olib/layer_3d.h"
#include "olib/random.h"

namespace orvik::Battle::Motion {

namespace {

// A marker passed where a speed is expected. NaN equals nothing, not even itself, so it has to be
// recognised with isnan and not with ==.
constexpr double own_speed = std::numeric_limits<double>::quiet_NaN();

// The damage animation and its request id.
constexpr std::string_view damage_animation = "DAMAGE";
// Differs from 5, the identifier a begin_anime_t gets when the script names none.
constexpr std::int32_t damage_request_id = 3;

// Conditions word bits.
constexpr std::int32_t when_hit = 0x1;
// Together with when_hit this can never hold: with a hit this bit fails, without one the other
// does.
constexpr std::int32_t when_missed = 0x2;
// conditions_hold does not look at this bit, so setting it on another command has no influence
// there.
constexpr std::int32_t unless_heavy = 0x4;  // sound_t only
// Bits combine as "and": 0x1001 asks for a hit and a relocation, though not on the same sufferer.
constexpr std::int32_t when_relocated = 0x1000;

// An outcome from which a hit counts as heavy.
constexpr std::int32_t heavy_outcome = 3;

// The landing look: sounds and btEffect numbers by landing kind 1 (from
// water) or not, and the command's variant.
constexpr std::u16string_view water_landing_sounds[2] = {u"sc179b", u"sc211"};
constexpr std::u16string_view ground_landing_sounds[2] = {u"sc033", u"sb006"};
// Paired by index with the sounds above: variant 1 from water plays sc211 and effect 54.
constexpr Info::Motion::EFFECT_ID water_landing_effects[2] = {53, 54};
constexpr Info::Motion::EFFECT_ID ground_landing_effects[2] = {51, 52};

// Stands before MotionSounds because objects of one source file are constructed in the order of
// their definition, and the slot takes this one as its default.
null_motion_sounds_t no_sounds;

class front_motion_sounds_t final : public motion_sounds_t {
public:
    void play_se(std::u16string_view name, float volume) override { (void)sound::play_se(name, volume); }
    void play_voice(gameid::RACE_ID speaker, std::int32_t number) override {
        // Zero in either place means that there is nothing to say. speak_t tests the same, but
        // others may call the service directly.
        if (speaker == 0 || number == 0) return;
        (void)sound::play_voice_file(static_cast<std::uint32_t>(speaker), 0u, static_cast<std::uint32_t>(number),
                                     1.0f, 0.0f);
    }
};

// Converts in two passes, the first only measuring. Empty text and text whose measured size is not
// positive both give an empty string.
shared_wstring_t wide_of(const shared_string_t& utf8) {
    if (utf8.length() == 0) return {};
    const string_cast_t<char16_t, char8_t>::work_t work(reinterpret_cast<const char8_t*>(utf8.c_str()),
                                                        static_cast<std::int32_t>(utf8.length()));
    const std::int32_t size = work.convert(nullptr, 0);
    if (size <= 0) return {};
    // One unit more than measured is offered to the second pass; the resize below then cuts the
    // buffer to what was written, so no spare zero ends up in the text.
    std::u16string out(static_cast<std::size_t>(size) + 1, u'\0');
    const std::int32_t written = work.convert(out.data(), size + 1);
    out.resize(static_cast<std::size_t>(written));
    return shared_wstring_t(std::u16string_view(out));
}

// Gives null for a missing puppet, so callers can pass the result of a lock straight in. The
// pointer holds no share of the puppet; the callers here use it within the same call and do not
// store it.
puppet::implement_t* live_puppet(const std::shared_ptr<puppet::puppet_t>& puppet) {
    return puppet ? puppet::live_of(puppet.get()) : nullptr;
}

// Turns the live puppet to the facing of the direction.
void face(puppet::implement_t& live, std::int32_t direction) {
    // A puppet without a part has nothing to turn and is left as it is.
    if (live.part()) live.part()->facing = direction_facing(direction);
}

// Until a current cell is set, the unit counts as standing where it stood before the action.
const cell3_t& current_cell_of(const unit_t& unit) { return unit.current_cell ? *unit.current_cell : unit.old_cell; }
// The same rule for the direction. damage_node_t makes the sufferer's current direction its new
// one, and later readers get that.
Info::DIR_ID current_direction_of(const unit_t& unit) {
    return unit.current_direction ? *unit.current_direction : unit.old_direction;
}

// Places the target on the unit's current cell and passes a hit as 1 and a miss as 0. No direction
// is given for a target.
effect_target_t target_of(const unit_t& unit, bool hit) {
    const cell3_t& c = current_cell_of(unit);
    return make_effect_target(unit.kind, unit.size, {c.x, c.y, c.level}, 0.0, hit ? 1 : 0, std::nullopt);
}

// Where the user launches from: its kind, size and current cell, its
// current direction and whether its puppet is drawn mirrored.
effect_target_t source_of(const user_t& user) {
    // The position in the call that carries the hit mark for a target carries this flag for the
    // source. It stays 0 when there is no live puppet to ask.
    std::uint8_t mirrored = 0;
    if (puppet::implement_t* live = live_puppet(user.puppet.lock())) mirrored = puppet::facing_diagonal(*live).second;
    const cell3_t& c = current_cell_of(user);
    return make_effect_target(user.kind, user.size, {c.x, c.y, c.level}, 0.0, mirrored,
                              static_cast<std::int32_t>(current_direction_of(user)));
}

// The targets of the sufferers that pass the filter, each aimed at through
// the record of the sufferer it covers while that lives; covered ones are
// never targets by themselves, nor records that do not react.
template <typename Filter>
std::vector<effect_target_t> sufferer_targets(const motion_t& motion, Filter&& filter) {
    // Suppose A covers B. B has a cover key and is skipped; A is visited, and its link leads to
    // B's record. The target then takes B's kind, size and cell, but A's outcome, so the effect
    // appears on B with the result that A received.
    std::vector<effect_target_t> targets;
    for (const auto& sufferer : motion.sufferers) {
        if (!sufferer || sufferer->cover_key != 0) continue;
        const std::shared_ptr<suffer_t> covered = sufferer->cover_link.lock();
        const suffer_t& record = covered ? *covered : *sufferer;
        // Whether it reacts is asked of the record aimed at, while the filter sees the sufferer
        // that holds the outcome.
        if (!record.reacting || !filter(*sufferer)) continue;
        targets.push_back(target_of(record, sufferer->outcome > 0));
    }
    return targets;
}

// Launches from the user towards its target cell, always at level 0. Without a user there is no
// source, and nothing is played. The travel time comes from the shared state, so it is the one in
// force at the moment of the launch.
void launch(Info::Motion::EFFECT_ID id, const motion_t& motion, const shared_t& shared,
            const std::vector<effect_target_t>& targets) {
    if (!motion.user) return;
    const cell2_t aim = motion.user->target_cell;
    (void)play_effect_on(id, source_of(*motion.user), {aim.x, aim.y, 0}, targets, shared.travel_time);
}

// Places in a once-node's holder that the commands act through.
motion_t& motion_of(command_t::holder_t& node) { return *node.motion; }
// Neither this nor motion_of tests its pointer, so a holder has to carry both a motion and a
// shared state.
shared_t& shared_of(command_t::holder_t& node) { return *node.shared; }

}  // namespace

// Answers with no_sounds until install_oneshot_makers puts the real sounds in, so commands can use
// it without a null test.
service::slot_t<motion_sounds_t> MotionSounds("motion sounds", no_sounds);

std::shared_ptr<motion_sounds_t> make_motion_sounds() { return std::make_shared<front_motion_sounds_t>(); }

float direction_facing(std::int32_t direction) {
    // The remainder of a negative number is negative in C++, hence the added 4: -1 gives 3 and a
    // facing of three quarter turns, 5 gives 1 and a single one.
    const std::int32_t d = ((direction % 4) + 4) % 4;
    return static_cast<float>(d) * static_cast<float>(std::numbers::pi / 2);
}

// Looks at the sufferers as a group: one hit is enough for when_hit, while when_missed wants no
// hit at all. Without sufferers a when_missed command therefore runs and a when_hit one does not.
// A word of 0 holds for every motion.
bool conditions_hold(std::int32_t conditions, const motion_t& motion) {
    bool hit = false;
    bool relocated = false;
    for (const auto& sufferer : motion.sufferers) {
        if (!sufferer) continue;
        hit = hit || sufferer->outcome >= 1;
        // The flag is enough here, whether or not a relocation record hangs on the sufferer.
        relocated = relocated || sufferer->relocation_flag;
    }
    if ((conditions & when_hit) && !hit) return false;
    if ((conditions & when_missed) && hit) return false;
    if ((conditions & when_relocated) && !relocated) return false;
    return true;
}

// --- animations -------------------------------------------------------------------

anime_t::anime_t(std::string_view name, double hold_time, bool flag)
    : name(puppet::upper_name(name)), hold_time(hold_time), flag(flag) {}

// Plays the animation on the user's puppet and keeps no request, so there is nothing for
// end_anime_t to release. The locked pointer keeps the puppet alive during the call.
void anime_t::act(command_t::holder_t& node) const {
    const motion_t& motion = motion_of(node);
    if (!motion.user) return;
    if (const std::shared_ptr<puppet::puppet_t> puppet = motion.user->puppet.lock())
        (void)puppet::play_once(puppet.get(), name.view(), hold_time, 1.0);
}

begin_anime_t::begin_anime_t(std::string_view name, std::int32_t identifier)
    : name(puppet::upper_name(name)), identifier(identifier) {}

// Starts an animation that lasts until its request is released. The request goes into the shared
// state, where end_anime_t or the next begin_anime_t lets it go. Without a live puppet the
// function returns early and a request already held stays in force.
void begin_anime_t::act(command_t::holder_t& node) const {
    const motion_t& motion = motion_of(node);
    if (!motion.user) return;
    puppet::implement_t* live = live_puppet(motion.user->puppet.lock());
    if (!live) return;
    // The new request is in force before the old one is released.
    std::shared_ptr<void> request = puppet::play_animation(live, name.view(), nullptr, identifier, false, own_speed);
    // Moving into the slot drops this holder's share of the previous request.
    shared_of(node).animation = std::move(request);
}

// Does nothing when no request is held, so it may run without a matching begin_anime_t or twice in
// a row.
void end_anime_t::act(command_t::holder_t& node) const { shared_of(node).animation.reset(); }

// --- effects ----------------------------------------------------------------------

void effect_t::act(command_t::holder_t& node) const {
    const motion_t& motion = motion_of(node);
    std::vector<effect_target_t> targets;
    // When the motion has an outcome list, that list alone supplies the targets, even if it is
    // empty; the sufferers are not added to it. Its records also carry a value, which targets made
    // from sufferers leave at 0.
    if (motion.outcome_list) {
        for (const target_record_t& r : *motion.outcome_list)
            targets.push_back(make_effect_target(r.kind, r.size, {r.cell.x, r.cell.y, r.cell.level}, r.value,
                                                 r.hit ? 1 : 0, std::nullopt));
    } else {
        // The filter lets every outcome through, so sufferers that were missed become targets too,
        // marked as not hit.
        targets = sufferer_targets(motion, [](const suffer_t&) { return true; });
    }
    // The motion's effect link is never filled, so a linked launch has
    // nothing to link to.
    launch(effect_id, motion, shared_of(node), targets);
}

// Splits the sufferers at outcome 3 and gives each group its own mark. With outcomes 1 and 3 the
// first gets the light mark and the second the heavy one. Outcomes of 0 and below fall into the
// light group as targets that were not hit.
void hitmark_t::act(command_t::holder_t& node) const {
    const motion_t& motion = motion_of(node);
    const std::vector<effect_target_t> light_targets =
        sufferer_targets(motion, [](const suffer_t& s) { return s.outcome < heavy_outcome; });
    const std::vector<effect_target_t> heavy_targets =
        sufferer_targets(motion, [](const suffer_t& s) { return s.outcome >= heavy_outcome; });
    // An id of 0 switches a mark off, and a mark without targets is not launched, so the random
    // state is saved only when both really play.
    const bool use_light = light != 0 && !light_targets.empty();
    const bool use_heavy = heavy != 0 && !heavy_targets.empty();
    if (use_light && use_heavy) {
        // Both marks draw the same random values.
        const xorshift128_state_t saved = xorshift128_engine();
        launch(heavy, motion, shared_of(node), heavy_targets);
        // Winds the engine back to where it stood before the heavy mark. Afterwards it stands
        // where the light mark left it, as if only one launch had drawn from it.
        xorshift128_engine() = saved;
        launch(light, motion, shared_of(node), light_targets);
    } else if (use_heavy) {
        launch(heavy, motion, shared_of(node), heavy_targets);
    } else if (use_light) {
        launch(light, motion, shared_of(node), light_targets);
    }
}

// --- sounds, voices and the shake ----------------------------------------------------

void sound_t::act(command_t::holder_t& node) const {
    const motion_t& motion = motion_of(node);
    // Tested apart from the other conditions: a single sufferer with outcome 3 or more silences
    // the sound for the whole motion. A word of 0x5 thus plays on hits of outcome 1 or 2 only.
    if (conditions & unless_heavy) {
        for (const auto& sufferer : motion.sufferers)
            if (sufferer && sufferer->outcome > 2) return;
    }
    if (!conditions_hold(conditions, motion)) return;
    MotionSounds->play_se(name.view(), volume);
}

// Voices 27 and 31 stand for a choice by speech mode. Voice 27 becomes 29 in mode 2, 30 in mode 3
// and 28 otherwise; voice 31 becomes 33, 34 or 32 in the same way. Other numbers are returned
// unchanged.
std::int32_t speak_t::voice_for(std::int32_t speech_mode) const {
    const auto by_mode = [speech_mode](std::int32_t mode2, std::int32_t mode3, std::int32_t other) {
        return speech_mode == 2 ? mode2 : speech_mode == 3 ? mode3 : other;
    };
    if (voice == 27) return by_mode(29, 30, 28);
    if (voice == 31) return by_mode(33, 34, 32);
    return voice;
}

void speak_t::act(command_t::holder_t& node) const {
    const motion_t& motion = motion_of(node);
    // Speech mode 0 keeps the user silent. It has to be caught here, since voice_for would give it
    // the same voice as mode 1.
    if (!motion.user || motion.user->speech_mode == 0) return;
    if (!conditions_hold(conditions, motion)) return;
    const std::int32_t number = voice_for(motion.user->speech_mode);
    if (number == 0 || motion.user->kind == 0) return;
    MotionSounds->play_voice(motion.user->kind, number);
}

// Adds one entry to the shakes of the current environment, next to those already there. With no
// current environment the command does nothing.
void shake_t::act(command_t::holder_t& node) const {
    if (!conditions_hold(conditions, motion_of(node))) return;
    const std::shared_ptr<core::environment_t> environment = core::current_environment();
    if (!environment) return;
    // The count goes into the entry's last word, which the environment
    // reads as the curve of the shake's decay.
    environment->block().shakes.push_back({amplitude, amplitude, 0.0, duration, count});
}

// --- turns ------------------------------------------------------------------------

void turn_t::act(command_t::holder_t& node) const {
    const motion_t& motion = motion_of(node);
    if (!motion.user) return;
    const user_t& user = *motion.user;
    puppet::implement_t* live = live_puppet(user.puppet.lock());
    if (!live) return;
    // from_new wins when both flags are set. With neither, the turn starts from the direction the
    // user has at this moment.
    const Info::DIR_ID base = (flags & from_new)   ? user.new_direction
                              : (flags & from_old) ? user.old_direction
                                                   : current_direction_of(user);
    // The sum may leave the range 0 to 3, as direction_facing wraps it: base 3 with one quarter
    // turn gives 4, which faces as 0. Only the puppet turns; the directions in the user's record
    // stay as they are.
    face(*live, static_cast<std::int32_t>(base) + quarter_turns);
}

// Takes the puppet weakly, so a turn that is still waiting does not keep it alive.
light_turn_node_t::light_turn_node_t(const std::shared_ptr<light_turn_node_t>& owner, std::int32_t direction,
                                     std::weak_ptr<puppet::puppet_t> puppet)
    : Runner::Once::node_t(owner), puppet(std::move(puppet)), direction(direction) {}

// A puppet that has gone by the time the node runs is passed over.
void light_turn_node_t::run_once() {
    if (puppet::implement_t* live = live_puppet(puppet.lock())) face(*live, direction);
}

// --- results ----------------------------------------------------------------------

void discard_t::act(command_t::holder_t& node) const {
    // Removes the result stored under the name; a name that is not there changes nothing.
    motion_of(node).outcome_map.erase(std::u16string(name.view()));
}

// Plays a landing sound and effect for each relocated sufferer, so two that land together are both
// heard and seen. Neither outcome nor conditions are asked.
void drop_like_t::act(command_t::holder_t& node) const {
    const std::size_t v = variant ? 1 : 0;
    for (const auto& sufferer : motion_of(node).sufferers) {
        // Both are needed: the flag says that the relocation counts, and the record tells about
        // the water below.
        if (!sufferer || !sufferer->relocation_flag || !sufferer->relocation) continue;
        // The put-back record has no level of its own.
        const effect_cell_t cell = sufferer->restore
                                       ? effect_cell_t{sufferer->restore->cell.x, sufferer->restore->cell.z, 0}
                                       : effect_cell_t{sufferer->new_cell.x, sufferer->new_cell.y, sufferer->new_cell.level};
        // Only the value 1 selects the water set; other values take the ground set.
        const bool from_water = sufferer->relocation->in_water == 1;
        MotionSounds->play_se(from_water ? water_landing_sounds[v] : ground_landing_sounds[v], 1.0f);
        (void)play_effect_at_cell(from_water ? water_landing_effects[v] : ground_landing_effects[v], cell, 0.0);
    }
}

damage_node_t::damage_node_t(const std::shared_ptr<damage_node_t>& owner, std::shared_ptr<motion_t> motion,
                             double duration, std::shared_ptr<shared_t> shared)
    : command_t::holder_t(std::move(motion), std::move(shared)), Runner::Once::node_t(owner), duration(duration) {}

// Turns each sufferer with outcome 2 or more to its new direction and plays the damage animation
// on it. The node finishes at once; the requests live on in the timer's follow-up, which releases
// them all together after the duration.
void damage_node_t::run_once() {
    std::vector<std::shared_ptr<void>> kept;
    for (const auto& sufferer : motion->sufferers) {
        if (!sufferer || sufferer->outcome < 2) continue;
        // Points into the sufferer's own record, so a later change of new_direction shows through.
        // It is set ahead of the puppet test, so the record turns even when there is no puppet to
        // show it.
        sufferer->current_direction = &sufferer->new_direction;
        puppet::implement_t* live = live_puppet(sufferer->puppet.lock());
        if (!live) continue;
        face(*live, static_cast<std::int32_t>(sufferer->new_direction));
        if (auto request = puppet::play_animation(live, damage_animation, nullptr, damage_request_id, false, own_speed))
            kept.push_back(std::move(request));
    }
    // With no animation started there is nothing to release, and no timer is made.
    if (kept.empty()) return;
    auto timer = Runner::make_timer(duration);
    // Chained before the timer starts, so that the requests already belong to the follow-up when
    // the time runs out.
    Runner::then(timer, Runner::make_discard_multi(std::move(kept)));
    timer->start();
}

// --- the makers -------------------------------------------------------------------

void install_oneshot_makers() {
    install_command_maker(anime_t::type, [](param_cursor_t& cursor) {
        // Parameters are read by position, so the order of the reads is the order in the script.
        // Each read but the last stands in a statement of its own, because C++ does not fix the
        // order in which function arguments are evaluated. The same holds for the makers below.
        const shared_string_t name = cursor.next_text();
        const double hold = cursor.next_double(0.0);
        return std::make_shared<anime_t>(name.view(), hold, cursor.next_bool(false));
    });
    install_command_maker(begin_anime_t::type, [](param_cursor_t& cursor) {
        const shared_string_t name = cursor.next_text();
        return std::make_shared<begin_anime_t>(name.view(), cursor.next_int(5));
    });
    install_command_maker(end_anime_t::type, [](param_cursor_t&) { return std::make_shared<end_anime_t>(); });
    install_command_maker(sound_t::type, [](param_cursor_t& cursor) {
        // The name is converted once, when the command is built, and not each time the sound
        // plays.
        shared_wstring_t name = wide_of(cursor.next_text());
        const std::int32_t conditions = cursor.next_int(0);
        return std::make_shared<sound_t>(std::move(name), conditions, static_cast<float>(cursor.next_double(1.0)));
    });
    install_command_maker(shake_t::type, [](param_cursor_t& cursor) {
        const auto amplitude = static_cast<float>(cursor.next_double(1.0));
        const double duration = cursor.next_double(1.0);
        const std::int32_t conditions = cursor.next_int(0);
        // The order is amplitude, duration, conditions, count; a script that gives none gets 1, 1,
        // 0 and 3.
        return std::make_shared<shake_t>(amplitude, duration, conditions, cursor.next_int(3));
    });
    install_command_maker(drop_like_t::type,
                          [](param_cursor_t& cursor) { return std::make_shared<drop_like_t>(cursor.next_bool(false)); });

    // The commands their makers place under the current key themselves.
    const auto place = [](const motion_key_t& key, motion_entry_t& entry, std::shared_ptr<command_t> command) {
        // Appends, so commands under one key keep the order in which the script names them.
        entry.commands[key].push_back(std::move(command));
    };
    // The helper is captured by value because the maker is kept after this function has returned,
    // when a reference to the local would be invalid.
    install_placing_maker(effect_t::type, [place](param_cursor_t& cursor, const motion_key_t& key, motion_entry_t& entry) {
        const Info::Motion::EFFECT_ID id = cursor.next_int(0);
        place(key, entry, std::make_shared<effect_t>(id, cursor.next_bool(false)));
    });
    // The light mark comes first in the script and the heavy one second; either may be left out
    // and is then off.
    install_placing_maker(hitmark_t::type, [place](param_cursor_t& cursor, const motion_key_t& key, motion_entry_t& entry) {
        const Info::Motion::EFFECT_ID light = cursor.next_int(0);
        place(key, entry, std::make_shared<hitmark_t>(light, cursor.next_int(0)));
    });
    install_placing_maker(turn_t::type, [place](param_cursor_t& cursor, const motion_key_t& key, motion_entry_t& entry) {
        const std::int32_t turns = cursor.next_int(0);
        // The cast keeps the low eight bits of the flags, so 256 would count as none.
        place(key, entry, std::make_shared<turn_t>(turns, static_cast<std::uint8_t>(cursor.next_int(0))));
    });
    install_placing_maker(speak_t::type, [place](param_cursor_t& cursor, const motion_key_t& key, motion_entry_t& entry) {
        const std::int32_t voice = cursor.next_int(0);
        place(key, entry, std::make_shared<speak_t>(voice, cursor.next_int(0)));
    });
    install_placing_maker(discard_t::type, [place](param_cursor_t& cursor, const motion_key_t& key, motion_entry_t& entry) {
        place(key, entry, std::make_shared<discard_t>(wide_of(cursor.next_text())));
    });

    // Fills the table through which other code can make these two nodes without knowing their
    // types, which are built only here.
    node_makers_t& makers = node_makers();
    makers.damage = [](const std::shared_ptr<motion_t>& motion, double duration,
                       const std::shared_ptr<shared_t>& shared) -> node_ref {
        // Refused at this point because run_once would go through the motion without a test.
        if (!motion) throw std::invalid_argument("no motion");
        if (!shared) throw std::invalid_argument("no shared");
        // The constructor's owner argument is not passed here; pre_shared::make_shared supplies
        // it.
        return pre_shared::make_shared<damage_node_t>(motion, duration, shared);
    };
    makers.light_turn = [](Info::DIR_ID direction, std::weak_ptr<puppet::puppet_t> puppet) -> node_ref {
        return pre_shared::make_shared<light_turn_node_t>(static_cast<std::int32_t>(direction), std::move(puppet));
    };

    // From here on motion sounds are really played; until this call the slot still answers with
    // its default.
    MotionSounds.install(make_motion_sounds());
}

}  // namespace orvik::Battle::Motion
