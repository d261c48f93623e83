// A live puppet's animation playback. Many commands want a puppet to show
// something at once (the idle stance, a walk, a reaction, a faint); each
// holds an animation request, and the puppet plays the request with the
// highest id, falling back to the next when that one is released. A named
// animation is a timeline of the part's native animations, taken from the
// puppet data (puppet_data.h) or made up from a native animation of the same
// name. One-shots play above every request; their follow-up is requested
// for a short while after them.
//
// The playback keeps only weak references to the requests, so a request
// acts exactly as long as its holder keeps it, and one that outlives the
// puppet changes nothing. Main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <string_view>

#include "battle/presentation/puppet_data.h"
#include "olib/shared_string.h"

namespace orvik::puppet {

class holder_t;
struct render_parameter_t;

// Ids of the requests the system itself makes.
inline constexpr std::int32_t basic_request_id = std::numeric_limits<std::int32_t>::min();
inline constexpr std::int32_t stand_request_id = basic_request_id + 1;
inline constexpr std::int32_t follow_up_request_id = std::numeric_limits<std::int32_t>::max() - 1;

// How long a one-shot's follow-up is requested after it, in puppet time.
inline constexpr double follow_up_seconds = 0.1;

// What a request may carry and destroy with it; no caller gives one yet.
class release_object_t {
public:
    virtual ~release_object_t() = default;
};

// An animation request, shared by its holder and (weakly) the playback.
struct passive_t {
    shared_string_t name;  // upper case; null for the empty request
    std::unique_ptr<release_object_t> release;
    std::int32_t id = 0;
    // Not-a-number: the global time scale.
    double speed = std::numeric_limits<double>::quiet_NaN();
    // The timeline starts again at its end, its first native animation at a
    // random phase.
    bool loop = false;
    bool restart = false;  // always equal to loop
};

// One playing timeline.
struct track_t {
    // The compiled steps by time; the end mark is a null pointer.
    std::map<double, const anime_part_t*> events;
    std::shared_ptr<anime_inf_t> anime;
    double clock = 0.0;     // seconds since the start
    double end_time = 0.0;  // the larger of the length and the caller's minimum end
    double speed = std::numeric_limits<double>::quiet_NaN();
    bool random_phase = false;  // for the first native animation only
    bool held = false;          // a one-shot
    std::weak_ptr<passive_t> request;
    bool restart = false;
};

// A one-shot's follow-up request and the time left to it.
struct follow_up_t {
    std::shared_ptr<passive_t> request;
    double countdown = follow_up_seconds;
};

struct play_once_result_t {
    bool started = false;
    // The animation's length; it lives as long as the puppet data.
    const double* length = nullptr;
};

class playback_t {
public:
    // part: the puppet's visible part (null: a puppet without one; its
    // animations all have length 0 and nothing plays). record: the puppet's
    // record in the shared data (null: an empty one of its own). shared:
    // the data, for the kind's default puppet. render: receives the playing
    // animation's depth bias and front flag (may be null). The part, the
    // record and the render parameter must outlive the playback.
    playback_t(holder_t* part, puppet_inf_t* record, std::shared_ptr<shared_t> shared, std::uint8_t kind,
               render_parameter_t* render);
    ~playback_t();
    playback_t(const playback_t&) = delete;
    playback_t& operator=(const playback_t&) = delete;

    // A request for the named animation; it is in force while the caller
    // keeps the pointer. A null name requests nothing. A live queued
    // request equal in name, id, loop and speed is handed out again.
    std::shared_ptr<passive_t> play_animation(const shared_string_t& name, std::unique_ptr<release_object_t> release,
                                              std::int32_t id, bool loop, double speed);
    // The named animation once, above every request, for at least
    // min_end seconds.
    play_once_result_t play_once(const shared_string_t& name, double min_end, double speed);

    // The compiled animation for a name: the record's own, the kind's
    // default puppet's, or one made up from the part's native animation.
    std::shared_ptr<anime_inf_t> get_anime(const shared_string_t& name, bool loop);

    // Chooses the request to play; with restart the current one starts
    // its timeline anew.
    void select(bool restart);

    // One step of the puppet: the follow-up countdown, the track's events
    // and the part's advance, in pieces of at most 0.02 s for parts that
    // ask for them. global_scale is the process's time scale; a track with
    // a speed of its own runs by that instead.
    void step(double seconds, double global_scale);

    // The parts of a step, for callers that run them one by one.
    bool advance_track(double amount);
    bool reselection_required() const;
    void reselect_if_required() {
        if (reselection_required()) select(false);
    }
    // Counts the follow-up down (unless a one-shot runs); true when it was
    // released.
    bool count_down_follow_up(double amount);

    // The speed the current track runs at.
    double current_speed(double global_scale) const;

    const track_t* current_track() const noexcept { return track_.get(); }
    std::shared_ptr<passive_t> current_request() const { return current_.lock(); }
    const follow_up_t* follow_up() const noexcept { return follow_up_.get(); }
    const std::deque<std::weak_ptr<passive_t>>& queue() const noexcept { return queue_; }
    bool requests_changed() const noexcept { return changed_; }

private:
    std::unique_ptr<track_t> make_track(const std::shared_ptr<anime_inf_t>& anime, double min_end, double speed);
    bool start_track();
    bool run_due_events(track_t& track);
    bool handle_event(const anime_part_t* part, bool random_phase);
    void end_of_timeline();
    void compile(anime_inf_t& anime);
    double part_length(const anime_part_t& part, std::int32_t count);
    void stop_part();

    holder_t* part_;
    puppet_inf_t* record_;
    puppet_inf_t own_record_;
    std::shared_ptr<shared_t> shared_;
    std::uint8_t kind_;
    render_parameter_t* render_;

    std::deque<std::weak_ptr<passive_t>> queue_;
    bool changed_ = false;
    std::weak_ptr<passive_t> current_;
    std::unique_ptr<track_t> track_;
    std::unique_ptr<follow_up_t> follow_up_;
};

}  // namespace orvik::puppet
