// Animation sets and the animation controller that plays them onto frame
// matrices: our stand-in for the system's keyframed and compressed sets and
// its controller with tracks, keyed track events and callback keys.
//
// Times: a set's keys are in its own ticks; everything the controller and a
// set's period speak of is seconds. Main thread only: nothing here locks.
// Programming errors (a track or animation index out of range where the
// caller cannot get it wrong) throw std::out_of_range; everything a caller
// may meet at run time is a result code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/math.h"

namespace platform::xfile {
class document_t;
}

namespace platform::anim {

using hr::result_t;

// How a track position maps into a set's period. The values are the file's.
enum class playback_t : std::uint32_t { loop = 0, once = 1, pingpong = 2 };

// One callback key of a set: `time` in the set's ticks, `data` handed to the
// callback handler untouched.
struct callback_key_t {
    double time = 0;
    void* data = nullptr;
};

// How a keyed speed or weight moves from its start value to its target.
enum class transition_t : std::uint32_t { linear = 0, sine = 1 };

struct scale_key_t {
    double time = 0;  // ticks
    math::vector3_t value{1, 1, 1};
};
struct rotation_key_t {
    double time = 0;
    math::quaternion_t value;
};
struct translation_key_t {
    double time = 0;
    math::vector3_t value;
};

// The keys of one animation: the frame it drives (by name) and its three
// key lists. A missing list leaves that part of the pose at its identity.
struct animation_keys_t {
    std::string name;
    std::vector<scale_key_t> scale;
    std::vector<rotation_key_t> rotation;
    std::vector<translation_key_t> translation;
};

class animation_set_t {
public:
    virtual ~animation_set_t() = default;

    virtual const std::string& name() const = 0;
    // Seconds: the largest key time over the ticks per second.
    virtual double period() const = 0;
    virtual double ticks_per_second() const = 0;
    virtual playback_t playback() const = 0;

    // A track position (seconds) inside the period: a loop set wraps
    // (negative positions too), a once set clamps to [0, period], a
    // ping-pong set runs forward then back. A zero period gives 0.
    double period_position(double position) const;

    virtual std::size_t animation_count() const = 0;
    // Throws std::out_of_range for an index not below animation_count().
    virtual const std::string& animation_name(std::size_t index) const = 0;
    virtual std::optional<std::size_t> animation_index(std::string_view name) const = 0;

    // The pose of animation `index` at a period position (seconds); keys are
    // interpolated linearly (rotations spherically) and held before the first
    // and after the last. E_INVALIDARG for a bad index.
    [[nodiscard]] virtual result_t srt(double period_position, std::size_t index, math::vector3_t& scale,
                                       math::quaternion_t& rotation, math::vector3_t& translation) const = 0;

    // The first callback key after `position` (a period position, seconds),
    // or at it when `include_position`: its position in seconds and its data.
    // E_FAIL when no key follows.
    [[nodiscard]] result_t callback(double position, bool include_position, double& key_position, void*& data) const;
    // Sorted by time.
    virtual std::span<const callback_key_t> callback_keys() const = 0;
};

// The shared body of the two kinds of set: named key lists evaluated the
// same way whichever form they came from.
class key_list_set_t : public animation_set_t {
public:
    const std::string& name() const override { return name_; }
    double period() const override { return period_; }
    double ticks_per_second() const override { return ticks_per_second_; }
    playback_t playback() const override { return playback_; }
    std::size_t animation_count() const override { return animations_.size(); }
    const std::string& animation_name(std::size_t index) const override;
    std::optional<std::size_t> animation_index(std::string_view name) const override;
    [[nodiscard]] result_t srt(double period_position, std::size_t index, math::vector3_t& scale,
                               math::quaternion_t& rotation, math::vector3_t& translation) const override;
    std::span<const callback_key_t> callback_keys() const override { return callback_keys_; }

    const std::vector<animation_keys_t>& animations() const { return animations_; }

protected:
    // Sorts every key list and the callback keys by time (stable, so equal
    // times keep their order). A ticks-per-second not above 0 counts as 1.
    key_list_set_t(std::string name, double ticks_per_second, playback_t playback,
                   std::vector<animation_keys_t> animations, std::vector<callback_key_t> callback_keys);

private:
    std::string name_;
    double ticks_per_second_;
    playback_t playback_;
    std::vector<animation_keys_t> animations_;
    std::vector<callback_key_t> callback_keys_;
    double period_ = 0;
};

class keyframed_set_t : public key_list_set_t {
public:
    keyframed_set_t(std::string name, double ticks_per_second, playback_t playback,
                    std::vector<animation_keys_t> animations, std::vector<callback_key_t> callback_keys = {});

    // The keys as one opaque block that create_compressed_animation_set
    // turns back into exactly these poses.
    [[nodiscard]] result_t compress(std::vector<std::uint8_t>& out) const;
};

class compressed_set_t : public key_list_set_t {
public:
    // The block it was made from, so a set can be rebuilt with other
    // callback keys without going back to the keyframed form.
    std::span<const std::uint8_t> compressed_data() const { return data_; }

private:
    friend result_t create_compressed_animation_set(std::string, double, playback_t, std::span<const std::uint8_t>,
                                                    std::span<const callback_key_t>,
                                                    std::shared_ptr<compressed_set_t>&);
    compressed_set_t(std::string name, double ticks_per_second, playback_t playback,
                     std::vector<animation_keys_t> animations, std::vector<callback_key_t> callback_keys,
                     std::vector<std::uint8_t> data);
    std::vector<std::uint8_t> data_;
};

// E_INVALIDARG (and `out` null) when `data` is not a block compress() made
// or is cut short.
[[nodiscard]] result_t create_compressed_animation_set(std::string name, double ticks_per_second, playback_t playback,
                                                       std::span<const std::uint8_t> data,
                                                       std::span<const callback_key_t> callback_keys,
                                                       std::shared_ptr<compressed_set_t>& out);

// Called from advance_time for every callback key a track crosses. The
// result is the handler's own to log: the remaining keys fire whatever it is.
class callback_handler_t {
public:
    virtual ~callback_handler_t() = default;
    virtual result_t handle_callback(std::uint32_t track, void* data) = 0;
};

// Kept and reported; blending treats every track alike, since the game
// only ever plays tracks of one priority.
enum class priority_t : std::uint32_t { low = 0, high = 1 };

struct track_desc_t {
    priority_t priority = priority_t::low;
    float weight = 1;
    float speed = 1;
    double position = 0;  // seconds of track time
    bool enable = true;
};

// Handles of keyed track events; 0 is no event.
using event_handle_t = std::uint32_t;

class controller_t {
public:
    // Every track starts enabled, with weight and speed 1, at position 0 and
    // with no set (so it animates nothing until one is put on it).
    controller_t(std::uint32_t max_outputs, std::uint32_t max_sets, std::uint32_t max_tracks, std::uint32_t max_events);
    controller_t(const controller_t&) = delete;
    controller_t& operator=(const controller_t&) = delete;

    std::uint32_t max_outputs() const { return max_outputs_; }
    std::uint32_t max_sets() const { return max_sets_; }
    std::uint32_t max_tracks() const { return static_cast<std::uint32_t>(tracks_.size()); }
    std::uint32_t max_events() const { return max_events_; }

    // The matrix an animation of this name writes. Registering a name again
    // points it at the new matrix. E_OUTOFMEMORY when the outputs are full,
    // E_INVALIDARG for a null matrix.
    [[nodiscard]] result_t register_animation_output(std::string_view name, math::matrix_t* transform);

    // E_INVALIDARG for null or a set already registered, E_OUTOFMEMORY when
    // full. Unregistering moves the sets after it down one index; a track
    // playing the set keeps it.
    [[nodiscard]] result_t register_animation_set(std::shared_ptr<animation_set_t> set);
    [[nodiscard]] result_t unregister_animation_set(const std::shared_ptr<animation_set_t>& set);
    std::uint32_t animation_set_count() const { return static_cast<std::uint32_t>(sets_.size()); }
    // Null out of range, or when no set has the name (the first one wins);
    // names compare exactly.
    std::shared_ptr<animation_set_t> animation_set(std::uint32_t index) const;
    std::shared_ptr<animation_set_t> animation_set_by_name(std::string_view name) const;

    // Track calls give E_INVALIDARG for a track not below max_tracks().
    [[nodiscard]] result_t set_track_animation_set(std::uint32_t track, std::shared_ptr<animation_set_t> set);
    std::shared_ptr<animation_set_t> track_animation_set(std::uint32_t track) const;
    [[nodiscard]] result_t set_track_enable(std::uint32_t track, bool enable);
    [[nodiscard]] result_t set_track_speed(std::uint32_t track, float speed);
    [[nodiscard]] result_t set_track_weight(std::uint32_t track, float weight);
    [[nodiscard]] result_t set_track_position(std::uint32_t track, double position);
    [[nodiscard]] result_t set_track_priority(std::uint32_t track, priority_t priority);
    [[nodiscard]] result_t track_desc(std::uint32_t track, track_desc_t& out) const;

    // Keyed events, in global time. Each takes effect in the first
    // advance_time whose new time reaches its start; a speed or weight key
    // moves from the value the track has then to its target over its
    // duration. 0 when the events are full or the track is out of range.
    event_handle_t key_track_enable(std::uint32_t track, bool enable, double start);
    event_handle_t key_track_speed(std::uint32_t track, float speed, double start, double duration, transition_t transition);
    event_handle_t key_track_weight(std::uint32_t track, float weight, double start, double duration, transition_t transition);
    event_handle_t key_track_position(std::uint32_t track, double position, double start);
    [[nodiscard]] result_t unkey_all_track_events(std::uint32_t track);

    double time() const { return time_; }
    // Global time back to 0; track positions stay, and pending events keep
    // their distance from now.
    [[nodiscard]] result_t reset_time();

    // Moves global time by `step`: applies due events, moves every enabled
    // track with a set by step × speed, calls `handler` (when given) for
    // every callback key crossed, in track order and then time order, then
    // writes every output the moved tracks animate: the weight-normalised
    // blend of their poses, scaling × rotation × translation, taken after the
    // callbacks (so a handler that puts a track on its period's end and
    // disables it leaves that last pose in place). A step of 0 fires nothing
    // and still writes the pose.
    [[nodiscard]] result_t advance_time(double step, callback_handler_t* handler);

    // Same sets (shared), track settings, time and pending events, no outputs.
    // E_INVALIDARG when the new maxima cannot hold what is here.
    [[nodiscard]] result_t clone(std::uint32_t max_outputs, std::uint32_t max_sets, std::uint32_t max_tracks,
                                 std::uint32_t max_events, std::shared_ptr<controller_t>& out) const;

private:
    enum class event_kind_t { enable, speed, weight, position };
    struct event_t {
        event_handle_t handle = 0;
        std::uint32_t track = 0;
        event_kind_t kind = event_kind_t::enable;
        double start = 0;
        double duration = 0;
        transition_t transition = transition_t::linear;
        double target = 0;
        bool started = false;
        double from = 0;
    };
    struct track_t {
        track_desc_t desc;
        std::shared_ptr<animation_set_t> set;
    };
    struct output_t {
        std::string name;
        math::matrix_t* transform = nullptr;
    };

    template <class T>
    result_t set_desc(std::uint32_t track, T track_desc_t::*field, T value) {
        if (track >= tracks_.size()) return hr::e_invalidarg;
        tracks_[track].desc.*field = value;
        return hr::s_ok;
    }
    event_handle_t add_event(event_t e);
    bool apply_event(event_t& e, double now);
    void write_outputs(const std::vector<bool>& moved);

    std::uint32_t max_outputs_, max_sets_, max_events_;
    std::vector<output_t> outputs_;
    std::map<std::string, std::size_t, std::less<>> output_index_;
    std::vector<std::shared_ptr<animation_set_t>> sets_;
    std::vector<track_t> tracks_;
    std::vector<event_t> events_;
    event_handle_t next_handle_ = 1;
    double time_ = 0;
};

// The animation sets of a loaded X file, in file order: every top-level
// AnimationSet, its Animations' target frames (a reference to a frame, or a
// frame inside the Animation) and their keys (rotation w x y z, scale,
// position, or a matrix split into the three), at the file's
// AnimTicksPerSecond (4800 when it has none). Sets play as loops. Bad key
// data fails the whole load with a message in `error` and `out` empty.
[[nodiscard]] result_t load_animation_sets(const xfile::document_t& doc,
                                           std::vector<std::shared_ptr<keyframed_set_t>>& out, std::string& error);

inline constexpr double default_ticks_per_second = 4800;

}  // namespace platform::anim
