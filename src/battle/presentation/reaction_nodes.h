// The reactions the motion player plays around an action's hit window
// without a command of their own: a unit that covers an ally runs to the
// ally's place and back (`cover_node_t`), a unit that evades steps back and
// returns (`avoid_node_t`), and a defeated unit fades away
// (`death_fadeout_t`) or goes through the staged capture with its message
// (`death_capture_t`). The player decides when each is made and with which
// values (motion_player.cpp); these nodes only show them.
//
// All four are per-step runner nodes that act only on steps that advance
// game time, by the step's game seconds. They move puppets through position
// offsets and hide them through opacity factors of the live puppet
// (live_puppet.h), and never change a unit's cell. A puppet that has gone
// is left out, but the node still runs its times; a capture still shows its
// message and drops its token. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "battle/presentation/motion_commands.h"
#include "battle/presentation/motion_player.h"
#include "olib/runner.h"
#include "platform/math.h"

namespace orvik::puppet {
class offset_t;
struct passive_t;
class puppet_t;
}  // namespace orvik::puppet

namespace orvik::Battle::Motion {

// A unit that covers the sufferer its `cover_link` names: it runs to that
// sufferer's cell (a third of a cell short, along its own new direction),
// holds there until `hold_until` seconds after the node began, and runs
// back. Each run takes `travel_time` and eases out.
class cover_node_t : public Runner::Interval::node_t, public virtual command_t::holder_t {
public:
    static constexpr double travel_seconds = 0.15;

    enum : std::int32_t { approach = 0, hold = 1, go_back = 2, done = 3 };

    struct record_t {
        std::shared_ptr<puppet::puppet_t> puppet;
        // Absolute: the run is measured in world units.
        std::shared_ptr<puppet::offset_t> offset;
        platform::math::vector3_t target{0, 0, 0};
        float stand_angle = 0.0f;
        float run_angle = 0.0f;
        // The "RUN" request while the unit runs; empty while it stands.
        std::shared_ptr<puppet::passive_t> running;
    };

    cover_node_t(const std::shared_ptr<cover_node_t>& owner, std::shared_ptr<motion_t> motion,
                 std::shared_ptr<shared_t> shared, double hold_until);

    std::int32_t phase() const noexcept { return phase_; }
    const std::vector<record_t>& records() const noexcept { return records_; }

    const double hold_until;
    const double travel_time = travel_seconds;

protected:
    void on_begin() override;
    void tick(const inputter::state_t& step) override;
    // Drops the records, so the offsets go at once.
    void on_end(bool cancelled) override;

private:
    std::vector<record_t> records_;
    std::int32_t phase_ = approach;
    double total_ = 0.0;
    double phase_time_ = 0.0;
};

// Every sufferer that evaded (an outcome below -1) turns to its new
// direction and steps 0.3 cells straight back: out within min(window, 0.2)
// seconds, held until the window has passed, back within the next 0.2.
class avoid_node_t : public Runner::Interval::node_t, public virtual command_t::holder_t {
public:
    static constexpr double step_seconds = 0.2;
    static constexpr float step_cells = 0.3f;
    // The outcome below which a sufferer has evaded.
    static constexpr std::int32_t evaded_below = -1;

    struct record_t {
        // Scaled with the puppet, as the step is measured in cells.
        std::shared_ptr<puppet::offset_t> offset;
        float gx = 0.0f;  // the step in cells, grid x
        float gy = 0.0f;  // and grid y
    };

    avoid_node_t(const std::shared_ptr<avoid_node_t>& owner, std::shared_ptr<motion_t> motion,
                 std::shared_ptr<shared_t> shared, double window_length);

    const std::vector<record_t>& records() const noexcept { return records_; }

    const double out_time;
    const double back_start;
    const double back_end;

protected:
    void on_begin() override;
    void tick(const inputter::state_t& step) override;
    // Drops the records, so the offsets go at once.
    void on_end(bool cancelled) override;

private:
    std::vector<record_t> records_;
    double elapsed_ = 0.0;
    bool moving_ = false;
};

// What the two death nodes share: the defeated unit's puppet, the opacity
// factor they lower and the hurt animation they may start. When a death node
// ends, or is destroyed before it ended, the factor is held until the puppet
// itself has gone, so the unit keeps the opacity it has reached.
class death_node_t : public Runner::Interval::node_t {
public:
    // The factor on the puppet; null without a live puppet.
    const std::shared_ptr<double>& factor() const noexcept { return factor_; }

protected:
    template <typename Owner>
    death_node_t(const std::shared_ptr<Owner>& owner, std::shared_ptr<puppet::puppet_t> puppet, bool play_hurt)
        : Runner::Interval::node_t(owner), puppet_(std::move(puppet)), play_hurt_(play_hurt) {}
    // Hands the factor over if the node never reached its end.
    ~death_node_t() override;

    // A factor of 1.0 on the puppet and, when asked, "DAMAGE" (request 0).
    void on_begin() override;
    void on_end(bool cancelled) override;
    // Lets go of the puppet; the factor goes to a chain that holds it until
    // the puppet is destroyed. Runs once.
    void let_go();
    void set_factor(double value) {
        if (factor_) *factor_ = value;
    }

    std::shared_ptr<puppet::puppet_t> puppet_;
    std::shared_ptr<double> factor_;
    std::shared_ptr<puppet::passive_t> hurt_;
    double progress_ = 0.0;
    const bool play_hurt_;

private:
    bool let_go_ = false;
};

// A defeated unit fades out over 0.4 s of game time.
class death_fadeout_t : public death_node_t {
public:
    static constexpr double fade_seconds = 0.4;

    death_fadeout_t(const std::shared_ptr<death_fadeout_t>& owner, std::shared_ptr<puppet::puppet_t> puppet,
                    bool play_hurt);

    double progress() const noexcept { return progress_; }

protected:
    void tick(const inputter::state_t& step) override;
};

// A defeated unit that is captured: it fades out, holds, fades back in,
// shows the capture message, holds and fades out for good. Capture kind 0
// starts at the message. Its token lives exactly as long as the sequence.
class death_capture_t : public death_node_t {
public:
    // The stages; each sets how long it lasts and which way the unit fades.
    enum : std::int32_t {
        first_fade_out = 0,
        first_hold = 1,
        fade_in = 2,
        to_message = 3,
        message_hold = 4,
        last_fade_out = 5,
        finished = 6,
    };
    // The message with the joining party unit's name, and its voice kind
    // and battle effect.
    static constexpr std::int32_t join_message = 264;
    static constexpr std::int32_t join_voice = 13;
    static constexpr std::int32_t join_effect = 1027;
    // The voice kind of every other capture.
    static constexpr std::int32_t capture_voice = 10;

    explicit death_capture_t(const std::shared_ptr<death_capture_t>& owner, capture_request_t request);

    std::int32_t stage() const noexcept { return stage_; }
    std::int32_t fade() const noexcept { return fade_; }
    double stage_time() const noexcept { return stage_time_; }
    bool holds_token() const noexcept { return token_ != nullptr; }

protected:
    void on_begin() override;
    void tick(const inputter::state_t& step) override;
    void on_end(bool cancelled) override;

private:
    // Sets the stage's time and fade and does what it does when it begins.
    void begin_stage();
    void show_message();

    double stage_time_;
    std::int32_t fade_ = 0;
    const std::int32_t message_id_;
    std::int32_t stage_;
    const gameid::RACE_ID race_;
    const gameid::UNIT_ID party_key_;
    const cell3_t cell_;
    const Info::DIR_ID effect_direction_;
    const std::int32_t capture_kind_;
    std::shared_ptr<void> token_;
};

// Fills the player's cover, evasion and death makers (node_makers()).
void install_reaction_node_makers();

}  // namespace orvik::Battle::Motion
