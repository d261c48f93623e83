// Animation sets from a loaded X file.
#include <cstring>

#include "platform/animation.h"
#include "platform/xfile.h"

namespace platform::anim {

namespace {

namespace xf = platform::xfile;

// Key types of the file's AnimationKey.
enum : std::uint32_t { key_rotation = 0, key_scale = 1, key_position = 2, key_matrix = 4 };

// Reads 32-bit values one after another from a byte span. A read that would pass the end returns
// false and leaves both the output and the position untouched. Values are copied byte for byte, so
// the data needs no alignment.
class data_reader_t {
public:
    explicit data_reader_t(std::span<const std::uint8_t> data) : data_(data) {}
    bool get(std::uint32_t& v) { return raw(&v, 4); }
    bool get(float& v) { return raw(&v, 4); }
    std::size_t left() const { return data_.size() - at_; }

private:
    bool raw(void* out, std::size_t n) {
        if (left() < n) return false;
        std::memcpy(out, data_.data() + at_, n);
        at_ += n;
        return true;
    }
    std::span<const std::uint8_t> data_;
    // Never exceeds the span's size, since raw() checks before it advances; left() relies on this
    // to avoid wrapping below zero.
    std::size_t at_ = 0;
};

// How many floats one key of this type carries. 0 stands for a type the loader does not know, and
// read_key() turns it into an error.
std::size_t values_of(std::uint32_t type) {
    switch (type) {
    case key_rotation: return 4;
    case key_scale:
    case key_position: return 3;
    case key_matrix: return 16;
    default: return 0;
    }
}

// One AnimationKey into `keys`; an empty string when it reads whole.
std::string read_key(const xf::object_t& key, animation_keys_t& keys) {
    // The layout is a type and a count, then per key a time, a value count and that many floats.
    // Keys are appended, so several lists of one animation add up, and an error can leave `keys`
    // partly filled.
    data_reader_t r(key.data());
    std::uint32_t type = 0, count = 0;
    if (!r.get(type) || !r.get(count)) return "a key list is cut short";
    const std::size_t values = values_of(type);
    if (values == 0) return "unknown key type " + std::to_string(type);
    // Each key takes at least its time and its value count.
    if (count > r.left() / 8) return "more keys than the data holds";
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t time = 0, n = 0;
        if (!r.get(time) || !r.get(n)) return "a key is cut short";
        if (n != values)
            return "key type " + std::to_string(type) + " needs " + std::to_string(values) + " values, not " + std::to_string(n);
        // Sized for the largest key, a matrix of 16 values; shorter keys fill the front.
        float v[16] = {};
        for (std::size_t k = 0; k < values; ++k)
            if (!r.get(v[k])) return "a key is cut short";
        switch (type) {
        case key_rotation:
            // The first value in the file goes to the quaternion's last member and the other three
            // move up one place.
            keys.rotation.push_back({double(time), {v[1], v[2], v[3], v[0]}});
            break;
        case key_scale:
            keys.scale.push_back({double(time), {v[0], v[1], v[2]}});
            break;
        case key_position:
            keys.translation.push_back({double(time), {v[0], v[1], v[2]}});
            break;
        case key_matrix: {
            math::matrix_t m;
            std::memcpy(m.m, v, sizeof v);
            math::vector3_t s, t;
            math::quaternion_t q;
            if (!math::decompose(m, s, q, t)) {
                // A flattened frame (a scale of 0) hides a part: keep the
                // scale and translation, with no rotation.
                s = {math::length(math::vector3_t{m.m[0][0], m.m[0][1], m.m[0][2]}),
                     math::length(math::vector3_t{m.m[1][0], m.m[1][1], m.m[1][2]}),
                     math::length(math::vector3_t{m.m[2][0], m.m[2][1], m.m[2][2]})};
                q = {};
            }
            // One matrix key becomes a key in each of the three lists at the same time, so the
            // parts of a pose stay in step.
            keys.scale.push_back({double(time), s});
            keys.rotation.push_back({double(time), q});
            keys.translation.push_back({double(time), t});
            break;
        }
        }
    }
    return {};
}

// Gathers the keys of one animation and the name of the frame it moves. The first frame child with
// a name wins, whether it is a reference or not, while key lists count only when they stand in
// place.
std::string read_animation(const xf::object_t& animation, animation_keys_t& keys) {
    for (std::size_t i = 0; i < animation.child_count(); ++i) {
        const xf::object_t& c = animation.child(i);
        if (c.type() == xf::tid::frame()) {
            if (keys.name.empty()) keys.name = c.name();
        } else if (c.type() == xf::tid::animation_key() && !animation.child_is_reference(i)) {
            if (auto e = read_key(c, keys); !e.empty()) return e;
        } else if (c.type() == xf::tid::animation_options()) {
            // Open or closed and the position quality are checked for size
            // only: positions are always linear, and a set's playback comes
            // from its event table, not from its animations.
            if (c.data().size() < 8) return "AnimationOptions is cut short";
        }
    }
    if (keys.name.empty()) return "an animation names no frame";
    return {};
}

}  // namespace

// Loads all sets or none: `out` is emptied first and filled only after the last set has been read.
// `error` is written only on failure.
result_t load_animation_sets(const xf::document_t& doc, std::vector<std::shared_ptr<keyframed_set_t>>& out,
                             std::string& error) {
    out.clear();
    // The tick rate gets a pass of its own because each set takes it when constructed, and its
    // object may stand after the sets in the file. The first such object decides.
    double ticks = default_ticks_per_second;
    for (std::size_t i = 0; i < doc.count(); ++i) {
        const xf::object_t& o = doc.object(i);
        if (o.type() != xf::tid::anim_ticks_per_second()) continue;
        std::uint32_t v = 0;
        if (o.data().size() < 4) {
            error = "AnimTicksPerSecond is cut short";
            return xf::ferr_badvalue;
        }
        std::memcpy(&v, o.data().data(), 4);
        // Playback divides key times by the tick rate, so a rate of 0 is refused here.
        if (v == 0) {
            error = "AnimTicksPerSecond is 0";
            return xf::ferr_badvalue;
        }
        ticks = v;
        break;
    }
    std::vector<std::shared_ptr<keyframed_set_t>> sets;
    for (std::size_t i = 0; i < doc.count(); ++i) {
        const xf::object_t& set = doc.object(i);
        if (set.type() != xf::tid::animation_set()) continue;
        std::vector<animation_keys_t> animations;
        for (std::size_t k = 0; k < set.child_count(); ++k) {
            const xf::object_t& a = set.child(k);
            // Animations that are mere references are passed over; a set is built from those
            // written inside it.
            if (a.type() != xf::tid::animation() || set.child_is_reference(k)) continue;
            animation_keys_t keys;
            if (auto e = read_animation(a, keys); !e.empty()) {
                error = "animation set \"" + set.name() + "\": " + e;
                return xf::ferr_badvalue;
            }
            animations.push_back(std::move(keys));
        }
        sets.push_back(std::make_shared<keyframed_set_t>(set.name(), ticks, playback_t::loop, std::move(animations)));
    }
    out = std::move(sets);
    return hr::s_ok;
}

}  // namespace platform::anim
