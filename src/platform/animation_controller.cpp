#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/animation.h"

namespace platform::anim {

using math::quaternion_t;
using math::vector3_t;

namespace {

// Where each callback key of `set` falls between track positions p0 and p1
// (seconds), as track positions in the order the track meets them. A key
// fires as the track leaves it or passes it: forward over [p0, p1), backward
// over (p1, p0]. Loop sets repeat their keys every period, ping-pong sets
// meet each inner key twice per round trip, once sets only in [0, period].
struct crossing_t {
    double position;
    void* data;
};

constexpr double max_laps_per_step = 4096;

std::vector<crossing_t> crossings(const animation_set_t& set, double p0, double p1) {
    std::vector<crossing_t> out;
    const auto keys = set.callback_keys();
    if (keys.empty() || p0 == p1) return out;
    const double lo = std::min(p0, p1), hi = std::max(p0, p1);
    const bool forward = p1 > p0;
    const auto inside = [&](double u) { return forward ? (u >= lo && u < hi) : (u > lo && u <= hi); };
    const double period = set.period();
    const double tps = set.ticks_per_second();
    if (set.playback() == playback_t::once || !(period > 0)) {
        for (const callback_key_t& k : keys)
            if (inside(k.time / tps)) out.push_back({k.time / tps, k.data});
    } else {
        const bool pingpong = set.playback() == playback_t::pingpong;
        const double cycle = pingpong ? 2 * period : period;
        const double first = std::floor(lo / cycle), last = std::floor(hi / cycle);
        // Counted in whole laps from the first, so a position too large for
        // a lap to change it still ends the loop; a step over more laps than
        // any caller makes fires the keys of the first laps only.
        const double laps = std::min(last - first, max_laps_per_step);
        for (double lap = 0; lap <= laps; ++lap) {
            const double base = (first + lap) * cycle;
            for (const callback_key_t& k : keys) {
                const double at = k.time / tps;
                if (inside(base + at)) out.push_back({base + at, k.data});
                // The way back meets the key again, except at the two ends,
                // where going and coming back are one moment.
                if (pingpong && at > 0 && at < period && inside(base + cycle - at))
                    out.push_back({base + cycle - at, k.data});
            }
        }
    }
    std::stable_sort(out.begin(), out.end(), [forward](const crossing_t& a, const crossing_t& b) {
        return forward ? a.position < b.position : a.position > b.position;
    });
    return out;
}

double eased(double progress, transition_t transition) {
    if (transition == transition_t::sine) return (1 - std::cos(progress * std::numbers::pi)) / 2;
    return progress;
}

}  // namespace

controller_t::controller_t(std::uint32_t max_outputs, std::uint32_t max_sets, std::uint32_t max_tracks,
                           std::uint32_t max_events)
    : max_outputs_(max_outputs), max_sets_(max_sets), max_events_(max_events), tracks_(max_tracks) {}

result_t controller_t::register_animation_output(std::string_view name, math::matrix_t* transform) {
    if (!transform) return hr::e_invalidarg;
    if (const auto it = output_index_.find(name); it != output_index_.end()) {
        outputs_[it->second].transform = transform;
        return hr::s_ok;
    }
    if (outputs_.size() >= max_outputs_) return hr::e_outofmemory;
    output_index_.emplace(std::string(name), outputs_.size());
    outputs_.push_back({std::string(name), transform});
    return hr::s_ok;
}

result_t controller_t::register_animation_set(std::shared_ptr<animation_set_t> set) {
    if (!set || std::find(sets_.begin(), sets_.end(), set) != sets_.end()) return hr::e_invalidarg;
    if (sets_.size() >= max_sets_) return hr::e_outofmemory;
    sets_.push_back(std::move(set));
    return hr::s_ok;
}

result_t controller_t::unregister_animation_set(const std::shared_ptr<animation_set_t>& set) {
    const auto it = std::find(sets_.begin(), sets_.end(), set);
    if (!set || it == sets_.end()) return hr::e_invalidarg;
    sets_.erase(it);
    return hr::s_ok;
}

std::shared_ptr<animation_set_t> controller_t::animation_set(std::uint32_t index) const {
    return index < sets_.size() ? sets_[index] : nullptr;
}

std::shared_ptr<animation_set_t> controller_t::animation_set_by_name(std::string_view name) const {
    for (const auto& s : sets_)
        if (s->name() == name) return s;
    return nullptr;
}

result_t controller_t::set_track_animation_set(std::uint32_t track, std::shared_ptr<animation_set_t> set) {
    if (track >= tracks_.size()) return hr::e_invalidarg;
    tracks_[track].set = std::move(set);
    return hr::s_ok;
}

std::shared_ptr<animation_set_t> controller_t::track_animation_set(std::uint32_t track) const {
    return track < tracks_.size() ? tracks_[track].set : nullptr;
}

result_t controller_t::set_track_enable(std::uint32_t track, bool enable) { return set_desc(track, &track_desc_t::enable, enable); }
result_t controller_t::set_track_speed(std::uint32_t track, float speed) { return set_desc(track, &track_desc_t::speed, speed); }
result_t controller_t::set_track_weight(std::uint32_t track, float weight) { return set_desc(track, &track_desc_t::weight, weight); }
result_t controller_t::set_track_position(std::uint32_t track, double position) {
    return set_desc(track, &track_desc_t::position, position);
}
result_t controller_t::set_track_priority(std::uint32_t track, priority_t priority) {
    return set_desc(track, &track_desc_t::priority, priority);
}

result_t controller_t::track_desc(std::uint32_t track, track_desc_t& out) const {
    if (track >= tracks_.size()) return hr::e_invalidarg;
    out = tracks_[track].desc;
    return hr::s_ok;
}

event_handle_t controller_t::add_event(event_t e) {
    if (e.track >= tracks_.size() || events_.size() >= max_events_) return 0;
    e.handle = next_handle_;
    next_handle_ = next_handle_ == UINT32_MAX ? 1 : next_handle_ + 1;
    events_.push_back(e);
    return e.handle;
}

event_handle_t controller_t::key_track_enable(std::uint32_t track, bool enable, double start) {
    return add_event({.track = track, .kind = event_kind_t::enable, .start = start, .target = enable ? 1.0 : 0.0});
}

event_handle_t controller_t::key_track_speed(std::uint32_t track, float speed, double start, double duration,
                                             transition_t transition) {
    return add_event({.track = track, .kind = event_kind_t::speed, .start = start, .duration = duration,
                      .transition = transition, .target = speed});
}

event_handle_t controller_t::key_track_weight(std::uint32_t track, float weight, double start, double duration,
                                              transition_t transition) {
    return add_event({.track = track, .kind = event_kind_t::weight, .start = start, .duration = duration,
                      .transition = transition, .target = weight});
}

event_handle_t controller_t::key_track_position(std::uint32_t track, double position, double start) {
    return add_event({.track = track, .kind = event_kind_t::position, .start = start, .target = position});
}

result_t controller_t::unkey_all_track_events(std::uint32_t track) {
    if (track >= tracks_.size()) return hr::e_invalidarg;
    std::erase_if(events_, [track](const event_t& e) { return e.track == track; });
    return hr::s_ok;
}

result_t controller_t::reset_time() {
    for (event_t& e : events_) e.start -= time_;
    time_ = 0;
    return hr::s_ok;
}

// Applies a due event at global time `now`; true when it is finished.
bool controller_t::apply_event(event_t& e, double now) {
    track_desc_t& d = tracks_[e.track].desc;
    switch (e.kind) {
    case event_kind_t::enable:
        d.enable = e.target != 0;
        return true;
    case event_kind_t::position:
        d.position = e.target;
        return true;
    case event_kind_t::speed:
    case event_kind_t::weight: {
        float& value = e.kind == event_kind_t::speed ? d.speed : d.weight;
        if (!e.started) {
            e.started = true;
            e.from = value;
        }
        const double progress = e.duration > 0 ? std::clamp((now - e.start) / e.duration, 0.0, 1.0) : 1.0;
        value = static_cast<float>(e.from + (e.target - e.from) * eased(progress, e.transition));
        return progress >= 1.0;
    }
    }
    return true;
}

result_t controller_t::advance_time(double step, callback_handler_t* handler) {
    const double now = time_ + step;
    // Due events in the order of their starts, so a later key wins.
    std::vector<std::size_t> due;
    for (std::size_t i = 0; i < events_.size(); ++i)
        if (events_[i].start <= now) due.push_back(i);
    std::stable_sort(due.begin(), due.end(), [&](std::size_t a, std::size_t b) { return events_[a].start < events_[b].start; });
    std::vector<bool> finished(events_.size(), false);
    for (std::size_t i : due) finished[i] = apply_event(events_[i], now);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < events_.size(); ++i)
        if (!finished[i]) events_[kept++] = events_[i];
    events_.resize(kept);
    time_ = now;

    // Every track moves before any callback runs, so a handler that moves
    // another track is not undone by this step.
    struct fired_t {
        std::uint32_t track;
        void* data;
    };
    std::vector<fired_t> fired;
    std::vector<bool> moved(tracks_.size(), false);
    for (std::uint32_t t = 0; t < tracks_.size(); ++t) {
        track_t& track = tracks_[t];
        if (!track.desc.enable || !track.set) continue;
        moved[t] = true;
        const double p0 = track.desc.position;
        const double p1 = p0 + step * track.desc.speed;
        track.desc.position = p1;
        if (handler)
            for (const crossing_t& c : crossings(*track.set, p0, p1)) fired.push_back({t, c.data});
    }
    // Errors from the handler are its own to report; every key still fires.
    for (const fired_t& f : fired) (void)handler->handle_callback(f.track, f.data);

    write_outputs(moved);
    return hr::s_ok;
}

// The tracks that moved in this step give the pose, as their handlers left
// them: a handler that puts a track on its last position and disables it
// shows that last pose, which then holds.
void controller_t::write_outputs(const std::vector<bool>& moved) {
    struct pose_t {
        float weight = 0;
        vector3_t scale;
        quaternion_t rotation;
        vector3_t translation;
    };
    std::vector<pose_t> poses(outputs_.size());
    for (std::size_t t = 0; t < tracks_.size(); ++t) {
        const track_t& track = tracks_[t];
        if (!moved[t] || !track.set || !(track.desc.weight > 0)) continue;
        const animation_set_t& set = *track.set;
        const double at = set.period_position(track.desc.position);
        for (std::size_t i = 0; i < set.animation_count(); ++i) {
            const auto it = output_index_.find(set.animation_name(i));
            if (it == output_index_.end()) continue;
            vector3_t s, tr;
            quaternion_t q;
            if (hr::failed(set.srt(at, i, s, q, tr))) continue;
            pose_t& p = poses[it->second];
            // A running weighted mean: each track pulls the pose toward its
            // own by its share of the weight so far.
            if (p.weight == 0) {
                p = {track.desc.weight, s, q, tr};
                continue;
            }
            p.weight += track.desc.weight;
            const float share = track.desc.weight / p.weight;
            p.scale = math::lerp(p.scale, s, share);
            p.rotation = math::slerp(p.rotation, q, share);
            p.translation = math::lerp(p.translation, tr, share);
        }
    }
    for (std::size_t o = 0; o < outputs_.size(); ++o) {
        const pose_t& p = poses[o];
        if (p.weight <= 0) continue;
        *outputs_[o].transform = math::scaling(p.scale.x, p.scale.y, p.scale.z) *
                                 math::rotation_quaternion(math::normalize(p.rotation)) *
                                 math::translation(p.translation.x, p.translation.y, p.translation.z);
    }
}

result_t controller_t::clone(std::uint32_t max_outputs, std::uint32_t max_sets, std::uint32_t max_tracks,
                             std::uint32_t max_events, std::shared_ptr<controller_t>& out) const {
    out.reset();
    if (max_sets < sets_.size() || max_tracks < tracks_.size() || max_events < events_.size()) return hr::e_invalidarg;
    auto c = std::make_shared<controller_t>(max_outputs, max_sets, max_tracks, max_events);
    c->sets_ = sets_;
    std::copy(tracks_.begin(), tracks_.end(), c->tracks_.begin());
    c->events_ = events_;
    c->next_handle_ = next_handle_;
    c->time_ = time_;
    out = std::move(c);
    return hr::s_ok;
}

}  // namespace platform::anim
